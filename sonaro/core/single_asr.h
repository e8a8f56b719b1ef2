#pragma once
// A recogniser that owns one pipeline and runs one task at a time.
// Lock order: run_mutex, then input_mutex, then task_mutex, then spare_mutex
// (held for nothing else). Notifications are made with run_mutex held (see
// asr_base_notifier_t).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/core/asr_base.h"
#include "sonaro/core/ext_text_builder.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/revision_chain.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class single_asr_t : public asr_base_t {
 public:
  single_asr_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_);
  ~single_asr_t() override;

  int add_task(std::shared_ptr<asr_base_task_t> task, int* id) override;
  int start(int id) override;
  int run(int id) override;
  int push(int id, std::shared_ptr<asr_base_task_t> task) override;
  int end_stream(int id, bool reset) override;
  int change_lm(int id, std::shared_ptr<asr_base_task_t> task) override;
  int state(int id) override { (void)id; return state_.load(); }
  int get_result(int id, task_results_t& out) override;
  int cancel(int id) override;
  float get_rtf() override { return rtf_.load(); }
  int set_params(int id, const std::unordered_map<std::string, std::string>& args) override;

  int task_id() const { return task_id_.load(); }

  // An empty buffer for the copy of a pushed buffer of `samples`, with the
  // storage of a large one this worker took in before: a whole recording
  // pushed at once then costs no allocation from task to task. Thread-safe.
  std::vector<float> spare_buffer(std::size_t samples);

 private:
  using steady = std::chrono::steady_clock;

  // Holds run_mutex and records the owning thread, so a call made from a
  // notification on the same thread is refused instead of deadlocking.
  class run_lock_t {
   public:
    explicit run_lock_t(single_asr_t& asr);
    ~run_lock_t();
    bool owns() const { return owns_; }

   private:
    single_asr_t& asr_;
    bool owns_ = false;
  };

 protected:
  // True on the thread that holds the run lock, i.e. inside a notification.
  bool called_from_notification() const { return run_owner_.load() == std::this_thread::get_id(); }

 private:
  // add_task's work once the worker is marked busy.
  int prepare_task(std::shared_ptr<asr_base_task_t> task, int* id);
  int run_locked();
  // False when "result_ext" is refused (logged); the other options are read.
  bool read_result_options(const std::unordered_map<std::string, std::string>& args);
  // `position`: the hypothesis's place in its result; its first `same_words`
  // words are those of the hypothesis stamped `held` it was copied over.
  void add_ext_text(rec_hypo_t& hypo, size_t position, uint64_t held, size_t same_words);
  // Copies `from` over the entry's result, each hypothesis's words from the
  // first that its chain of revisions does not tell is held already.
  void copy_result(rec_result_t& to, const rec_result_t& from);
  void write_result_file();
  void update_timings();
  void record_result(const decoder_msg_t& msg, bool closes, bool& new_entry);
#if !SONARO_LEGACY
  // Keeps what repeats are judged by; nullptr forgets it.
  void remember_latest(const rec_result_t* result);
#endif
  // A copy of the store whose entries are moved out of it.
  task_results_t take_entries();
  // Reports the entries taken out of the store and keeps what the notifier
  // leaves of them in spare_entries_.
  void notify_entries();
  void stop_and_empty();
  // Keeps the large storage of `used` for the next push's copy when it is
  // larger than the one kept, and leaves `used` without large storage.
  void keep_spare(std::vector<float>& used);

  pipeline_t pipeline_;
  rec_params_t bound_;
  std::shared_ptr<asr_base_task_t> task_;
  task_results_t results_;
  std::map<std::string, double> proc_times_;  // reused by update_timings
#if !SONARO_LEGACY
  task_result_t latest_;  // the texts of the last reported result
#endif
  std::atomic<int> task_id_{0};
  bool streaming_ = false;
#if !SONARO_LEGACY
  int mode_ = -1;
#endif
  steady::time_point start_time_;
  std::atomic<float> rtf_{0.0f};
  std::string result_ext_;
  bool out_score_ = false;
  bool time_mark_ = false;
  std::vector<ext_text_builder_t> ext_texts_;  // per hypothesis position
  std::vector<revision_chain_t> chains_;        // per hypothesis position
  std::vector<task_result_t> spare_entries_;

  std::mutex run_mutex_;
  std::mutex task_mutex_;
  std::mutex input_mutex_;
  std::atomic<std::thread::id> run_owner_{};
  std::atomic<int> state_{ASR_IDLE};
  std::atomic<bool> running_{true};
  std::vector<float> pending_;
  // The audio the pipeline drains (its buffer task points here): kept with
  // the worker, not the task, so its storage serves the next task too.
  std::vector<float> samples_;  // under task_mutex_
  std::mutex spare_mutex_;
  std::vector<float> spare_;  // under spare_mutex_
};

SONARO_PROFILE_END
}  // namespace sonaro
