#include "sonaro/core/single_asr.h"

#include <cstdio>

#include "platform/files/checked_file.h"
#include "sonaro/core/config_base.h"
#include "sonaro/core/copy_over.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/fixed2_text.h"
#include "sonaro/core/json_node.h"
#include "sonaro/core/json_value_text.h"
#include "sonaro/core/kept_audio.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool same_hypotheses(const std::vector<rec_hypo_t>& a, const std::vector<rec_hypo_t>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].same_text(b[i])) return false;
  }
  return true;
}

// A result file sits next to its audio file; the extension must not move it.
bool safe_extension(const std::string& ext) {
  return ext.find('/') == std::string::npos && ext.find("..") == std::string::npos;
}

}  // namespace

single_asr_t::run_lock_t::run_lock_t(single_asr_t& asr) : asr_(asr) {
  if (asr_.called_from_notification()) return;
  asr_.run_mutex_.lock();
  asr_.run_owner_.store(std::this_thread::get_id());
  owns_ = true;
}

single_asr_t::run_lock_t::~run_lock_t() {
  if (!owns_) return;
  asr_.run_owner_.store(std::thread::id{});
  asr_.run_mutex_.unlock();
}

single_asr_t::single_asr_t(std::shared_ptr<model_t> model_, std::shared_ptr<asr_base_notifier_t> notifier_)
    : asr_base_t(model_, std::move(notifier_)), pipeline_(model_), start_time_(steady::now()) {
  read_result_options({});
}

single_asr_t::~single_asr_t() {
  stop_and_empty();
  try {
    pipeline_.reset();
  } catch (...) {
  }
  pipeline_.procs.clear();
  task_.reset();
}

void single_asr_t::stop_and_empty() {
  running_ = false;
  {
    std::lock_guard<std::mutex> lock(input_mutex_);
    pending_.clear();
  }
  run_lock_t lock(*this);
  results_.clear();
#if !SONARO_LEGACY
  latest_ = task_result_t{};
#endif
  task_id_ = -1;
  state_ = ASR_IDLE;
}

int single_asr_t::add_task(std::shared_ptr<asr_base_task_t> task, int* id) {
  run_lock_t lock(*this);
  if (!lock.owns()) return ASR_INCORRECT_USE;
  if (state_ != ASR_IDLE) return ASR_BUSY;
  state_ = ASR_BUSY_STATE;
  try {
    return prepare_task(std::move(task), id);
  } catch (...) {
    // Whatever fails on the way, the worker must be free for the next task,
    // and a pipeline that failed half-way is bound afresh.
    pipeline_.procs.clear();
    state_ = ASR_IDLE;
    throw;
  }
}

int single_asr_t::prepare_task(std::shared_ptr<asr_base_task_t> task, int* id) {
  running_ = true;
  {
    // Audio pushed after the previous task ended belongs to no task. A push
    // job of that task may still run while this one is prepared (pushes are
    // queued on pool threads): from here on its id no longer matches.
    std::lock_guard<std::mutex> ilock(input_mutex_);
    task_id_ = -1;
    clear_kept_audio(pending_);
  }
  results_.clear();
  std::map<std::string, double> times;
  pipeline_.collect_proc_times(times);
  for (const auto& [name, t] : times) results_.timings[name] = 0.0;
  results_.timings["all"] = 0.0;
  results_.audio_seconds = 0.0f;

  const rec_params_t& p = task->params;
  const bool same = p.pipeline_name == bound_.pipeline_name && p.am_model == bound_.am_model &&
                    p.lm_model == bound_.lm_model;
  if (!same || pipeline_.procs.empty()) {
    const int r = pipeline_.bind(p, "", BIND_SET_MODEL, "");
    bound_ = p;
    if (r != 0) {
      if (r == -5) {
        SONARO_LOG(LOG_ERROR) << "Pipeline can't bind. Please check rec params or model's components. AM/DEC: "
                              << p.am_model << "/" << p.lm_model;
      } else if (r == -11) {
        SONARO_LOG(LOG_ERROR) << "Can't init pipeline. Some pipeline processors are deprecated.";
      }
      // A half-bound pipeline must never run: the next task binds afresh.
      pipeline_.procs.clear();
      state_ = ASR_IDLE;
      return r;
    }
  }

  const int task_id = *id == 0 ? (*id = next_task_id()) : *id;

  std::shared_ptr<pipeline_task_t> ptask;
  {
    std::lock_guard<std::mutex> tlock(task_mutex_);
    if (auto* f = dynamic_cast<asr_file_task_t*>(task.get())) {
      auto copy = std::make_shared<asr_file_task_t>(*f);
      auto ft = std::make_shared<file_task_t>(task_id, copy->path, copy->reserved_text);
      task_ = copy;
      ptask = ft;
    } else if (auto* b = dynamic_cast<asr_buf_task_t*>(task.get())) {
      // The audio goes to the worker's own buffer; the copy keeps the rest.
      auto copy = std::make_shared<asr_buf_task_t>();
      static_cast<asr_base_task_t&>(*copy) = *b;
      copy->final = b->final;
      clear_kept_audio(samples_);
      samples_.assign(b->samples.begin(), b->samples.end());
      auto bt = std::make_shared<buf_task_t>(task_id, &samples_, &copy->final, copy->reserved_text);
      task_ = copy;
      ptask = bt;
    } else {
      SONARO_LOG(LOG_ERROR) << "Task type is not defined";
      state_ = ASR_IDLE;
      throw runtime_exception("Task type is not defined");
    }
  }

  const std::shared_ptr<config_base_t> config = model->get_config();
  streaming_ = task->stream;
#if !SONARO_LEGACY
  mode_ = config->get_task_mode(bound_.pipeline_name + "/mode", 0);
  if (mode_ >= 1 && mode_ <= 3) streaming_ = true;
#endif

  pipeline_.set_task(ptask);
  if (!pipeline_.set_params(config, {})) {
    state_ = ASR_IDLE;
    throw incorrect_use_exception("Can't set params for pipeline. Please check them.");
  }
  read_result_options({});
  if (!pipeline_.check_model(bound_)) {
    SONARO_LOG(LOG_ERROR) << "Pipeline init fail. Please check rec params or model's components. AM/DEC: "
                          << bound_.am_model << "/" << bound_.lm_model;
    state_ = ASR_IDLE;
    return ASR_NOT_BOUND;
  }
  if (const int r = pipeline_.reset()) {
    state_ = ASR_IDLE;
    return r;
  }
  if (const int r = pipeline_.start_task()) {
    state_ = ASR_IDLE;
    return r;
  }
  task_id_ = task_id;
  return ASR_OK;
}

int single_asr_t::start(int id) {
  const int r = run(id);
  return (r == 0 || r == 1) ? ASR_OK : ASR_ERROR;
}

int single_asr_t::run(int id) {
  run_lock_t lock(*this);
  if (!lock.owns()) return ASR_INCORRECT_USE;
  if (id != task_id_) return ASR_WRONG_TASK;
  if (state_ == ASR_IDLE) return ASR_LOOP_ENDED;
  return run_locked();
}

// Most messages repeat the previous hypotheses: they are compared before
// anything is copied, so an unchanged result costs no copy of a hypothesis
// that grows with the utterance.
void single_asr_t::record_result(const decoder_msg_t& msg, bool closes, bool& new_entry) {
  const rec_result_t& result = msg.result;
  // Every message's revisions, the repeats not recorded included.
  if (chains_.size() < result.hypotheses.size()) chains_.resize(result.hypotheses.size());
  for (size_t i = 0; i < result.hypotheses.size(); ++i) chains_[i].follow(result.hypotheses[i].revision);
  if (result.hypotheses.empty()) return;
  if (result.hypotheses.front().text.empty() && streaming_) return;
#if !SONARO_LEGACY
  if (msg.flags & MSG_NO_RESULT) return;
#endif
  const int32_t final = closes ? 1 : 0;
  const auto& entries = results_.entries;
  const bool differs_from_last = entries.empty() || entries.back().final != final ||
                                 !same_hypotheses(entries.back().result.hypotheses, result.hypotheses);
#if SONARO_LEGACY
  // Only the stored entries are compared: a store emptied after a report
  // takes a repeated result again.
  if (!differs_from_last) return;
#else
  const bool differs_from_latest = !same_hypotheses(result.hypotheses, latest_.result.hypotheses);
  if (!differs_from_last || !(differs_from_latest || final)) return;
  remember_latest(final ? nullptr : &result);
#endif
  // Written over a reported entry's storage where one came back.
  task_result_t& entry = results_.entries.emplace_back();
  if (!spare_entries_.empty()) {
    entry = std::move(spare_entries_.back());
    spare_entries_.pop_back();
  }
  entry.final = final;
  copy_result(entry.result, result);
  new_entry = true;
}

void single_asr_t::copy_result(rec_result_t& to, const rec_result_t& from) {
  to.hypotheses.resize(from.hypotheses.size());
  for (size_t i = 0; i < from.hypotheses.size(); ++i) {
    rec_hypo_t& held = to.hypotheses[i];
    const uint64_t was = held.revision.stamp;
    const size_t same = chains_[i].shared_with(was);
    copy_over(held, from.hypotheses[i], same);
    chains_[i].hold_latest();
    add_ext_text(held, i, was, same);
  }
  copy_over(to.text, from.text);
  to.alternatives = from.alternatives;
}

#if !SONARO_LEGACY
void single_asr_t::remember_latest(const rec_result_t* result) {
  // Repeats are found by the hypotheses' texts alone, so only they are kept,
  // in storage reused from one result to the next.
  std::vector<rec_hypo_t>& kept = latest_.result.hypotheses;
  if (!result) {
    kept.clear();
    return;
  }
  kept.resize(result->hypotheses.size());
  for (size_t i = 0; i < kept.size(); ++i) kept[i].text = result->hypotheses[i].text;
}
#endif

int single_asr_t::run_locked() {
  start_time_ = steady::now();
  bool file_task = false;
  {
    std::lock_guard<std::mutex> tlock(task_mutex_);
    file_task = dynamic_cast<asr_file_task_t*>(task_.get()) != nullptr;
  }
  while (running_) {
    {
      std::lock_guard<std::mutex> ilock(input_mutex_);
      if (!pending_.empty()) {
        std::lock_guard<std::mutex> tlock(task_mutex_);
        if (dynamic_cast<asr_buf_task_t*>(task_.get())) {
          if (samples_.empty()) samples_.swap(pending_);
          else samples_.insert(samples_.end(), pending_.begin(), pending_.end());
        }
        pending_.clear();
      }
    }
    std::shared_ptr<msg_t> msg;
    {
      std::lock_guard<std::mutex> tlock(task_mutex_);
      msg = pipeline_.pull();
      // Drained audio storage goes back for the next push's copy, so one
      // buffer per worker serves push after push.
      if (samples_.empty()) keep_spare(samples_);
    }
    const int flags = msg ? msg->flags : MSG_ERROR;
    if (flags & MSG_ERROR) {
      SONARO_LOG(LOG_ERROR) << "Pipeline pull message error";
      if (notifier) notifier->notify(task_id_, ASR_ERROR, results_);
      state_ = ASR_IDLE;
      return ASR_ERROR;
    }
    auto* dec = dynamic_cast<decoder_msg_t*>(msg.get());
    if (!dec) {
      SONARO_LOG(LOG_ERROR) << "Pipeline pull fail. Please check config.json";
      if (notifier) notifier->notify(task_id_, ASR_INCORRECT_USE, results_);
      state_ = ASR_IDLE;
      throw incorrect_use_exception("Pipeline pull fail. Please check config.json");
    }
    const bool final = ends_input(flags);
    const bool closes = closes_utterance(flags);
    if (flags & MSG_NO_DATA) update_timings();
    results_.text = dec->result.text;
    bool new_entry = false;
    record_result(*dec, closes, new_entry);
    if (!streaming_) write_result_file();
    const bool cumulative = notifier && notifier->is_cumulative();
    state_ = final ? (cumulative ? ASR_ENDED : ASR_IDLE) : ASR_BUSY_STATE;
    if (notifier) {
      if (streaming_ && !cumulative) {
        // The store is emptied after the report, so its entries move.
        if (new_entry || final) notify_entries();
        results_.clear();
      } else if (new_entry || final) {
        notifier->notify(task_id_, state_, results_);
      }
    }
    if (final) {
      pipeline_.reset();
      return ASR_LOOP_ENDED;
    }
    // A file task has all its audio: no push will come to wait for.
    if ((flags & MSG_NO_DATA) && !file_task) return ASR_OK;
  }
  return ASR_LOOP_ENDED;
}

int single_asr_t::push(int id, std::shared_ptr<asr_base_task_t> task) {
  // An ended or reset task takes no more audio. Checked under the input lock,
  // so the check and the append are one step against a task being prepared.
  std::lock_guard<std::mutex> ilock(input_mutex_);
  if (id != task_id_ || state_ != ASR_BUSY_STATE) return ASR_WRONG_TASK;
  if (auto* f = dynamic_cast<asr_file_task_t*>(task.get())) {
    std::lock_guard<std::mutex> tlock(task_mutex_);
    // The pipeline holds pointers into a buffer task: replacing one by a file
    // task would leave them dangling.
    if (!dynamic_cast<asr_file_task_t*>(task_.get())) {
      SONARO_LOG(LOG_ERROR) << "Pushed task does not match the kind of the running task";
      return ASR_INCORRECT_USE;
    }
    task_ = std::make_shared<asr_file_task_t>(*f);
  } else if (auto* b = dynamic_cast<asr_buf_task_t*>(task.get())) {
    {
      std::lock_guard<std::mutex> tlock(task_mutex_);
      if (!dynamic_cast<asr_buf_task_t*>(task_.get())) {
        SONARO_LOG(LOG_ERROR) << "Pushed task does not match the kind of the running task";
        return ASR_INCORRECT_USE;
      }
    }
    // Audio nobody else holds is taken whole instead of copied; the storage
    // left over serves a later push's copy.
    const bool handed_over = task.use_count() == 1;
    if (pending_.empty() && handed_over) pending_.swap(b->samples);
    else pending_.insert(pending_.end(), b->samples.begin(), b->samples.end());
    if (handed_over) keep_spare(b->samples);
  }
  return ASR_OK;
}

std::vector<float> single_asr_t::spare_buffer(std::size_t samples) {
  std::vector<float> out;
  if (samples < kSmallAudioSamples) return out;
  std::lock_guard<std::mutex> lock(spare_mutex_);
  out.swap(spare_);
  return out;
}

void single_asr_t::keep_spare(std::vector<float>& used) {
  if (used.capacity() < kSmallAudioSamples) return;
  used.clear();
  {
    std::lock_guard<std::mutex> lock(spare_mutex_);
    if (used.capacity() <= kKeptAudioSamples && used.capacity() > spare_.capacity()) spare_.swap(used);
  }
  // One large buffer at rest per worker: the other is given back.
  std::vector<float>().swap(used);
}

int single_asr_t::end_stream(int id, bool reset) {
  if (id != task_id_) return ASR_WRONG_TASK;
  if (called_from_notification()) return ASR_INCORRECT_USE;
  if (reset) {
    running_ = false;
    run_lock_t lock(*this);
    std::lock_guard<std::mutex> ilock(input_mutex_);
    pending_.clear();
    const int r = pipeline_.reset();
    state_ = ASR_IDLE;
    return r;
  }
  {
    std::lock_guard<std::mutex> tlock(task_mutex_);
    if (auto* b = dynamic_cast<asr_buf_task_t*>(task_.get())) b->final = true;
  }
  return run(id) == ASR_LOOP_ENDED ? ASR_OK : ASR_ERROR;
}

int single_asr_t::change_lm(int id, std::shared_ptr<asr_base_task_t> task) {
  if (id != task_id_) return ASR_WRONG_TASK;
  const rec_params_t& p = task->params;
  if (called_from_notification()) return ASR_INCORRECT_USE;
  run_lock_t lock(*this);
  if (p.pipeline_name == bound_.pipeline_name && p.am_model == bound_.am_model && p.lm_model == bound_.lm_model) {
    return ASR_OK;
  }
  if (p.pipeline_name != bound_.pipeline_name) {
    SONARO_LOG(LOG_ERROR) << "Changing LM mode supports onle the same pipeline type. before " << bound_.pipeline_name
                          << " now " << p.pipeline_name;
    return ASR_INCORRECT_USE;
  }
  const auto before = steady::now();
  bound_ = p;
  const int r = pipeline_.change_lm(bound_);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - before).count();
  SONARO_LOG(LOG_INFO) << "Changing lm process is finished. Time: " << ms << " ms.";
  return r;
}

int single_asr_t::get_result(int id, task_results_t& out) {
  run_lock_t lock(*this);
  if (!lock.owns()) return ASR_INCORRECT_USE;
  if (id != task_id_) return ASR_WRONG_TASK;
  out = results_;
  results_.clear();
  if (state_ == ASR_ENDED) state_ = ASR_IDLE;
  return ASR_OK;
}

int single_asr_t::cancel(int id) {
  if (called_from_notification()) return ASR_INCORRECT_USE;
#if SONARO_LEGACY
  // 0 cancels whatever runs; another task's id must not end this one.
  if (id != 0 && id != task_id_.load()) return ASR_WRONG_TASK;
#else
  (void)id;
#endif
  stop_and_empty();
  return ASR_OK;
}

int single_asr_t::set_params(int id, const std::unordered_map<std::string, std::string>& args) {
  if (id != task_id_) return ASR_WRONG_TASK;
  run_lock_t lock(*this);
  if (!lock.owns()) return ASR_INCORRECT_USE;
  // A refused argument fails its task, as the processors' refusals do.
  if (!read_result_options(args)) return ASR_ERROR;
  return pipeline_.set_params(model->get_config(), args) ? ASR_OK : ASR_ERROR;
}

bool single_asr_t::read_result_options(const std::unordered_map<std::string, std::string>& args) {
  std::unordered_map<std::string, std::string> merged = args;
  const std::shared_ptr<config_base_t> config = model->get_config();
  std::string text;
  if (config->get_value("args", text)) {
    const json_node_t node = json_node_t::parse(text);
    for (int i = 0; i < node.size(); ++i) merged.emplace(node.key_at(i), json_value_text(node.at(i)));
  }
  // A task's result file is its own: the extension does not carry over.
  const std::string ext = config->get_arg_string("result_ext", merged, "");
  const bool safe = safe_extension(ext);
  if (safe) {
    result_ext_ = ext;
  } else {
    SONARO_LOG(LOG_ERROR) << "Option 'result_ext' refused: '" << ext << "' must not contain '/' or '..'";
  }
  out_score_ = config->get_arg_bool("out_score", merged, out_score_);
  time_mark_ = config->get_arg_bool("time_mark", merged, time_mark_);
  return safe;
}

void single_asr_t::add_ext_text(rec_hypo_t& hypo, size_t position, uint64_t held, size_t same_words) {
  if (!out_score_ && !time_mark_) {
    hypo.ext_text.clear();
    return;
  }
  if (ext_texts_.size() <= position) ext_texts_.resize(position + 1);
  ext_texts_[position].build(hypo, out_score_, time_mark_, hypo.ext_text, {held, same_words});
}

void single_asr_t::write_result_file() {
  auto* f = dynamic_cast<asr_file_task_t*>(task_.get());
  if (!f || result_ext_.empty()) return;
  std::string text;
  if (!results_.entries.empty() && !results_.entries.back().result.hypotheses.empty()) {
    const rec_hypo_t& best = results_.entries.back().result.hypotheses.front();
    text = "#score:";
    append_fixed2(text, best.score);
    text += " " + best.text + "\n";
  }
  // Rewritten at every result: a reader sees the last whole one.
  files::checked_file out(f->path + "." + result_ext_, files::checked_file::mode::replace);
  if (!out.write(text) || !out.commit()) throw runtime_exception("Result file: " + out.failure());
}

void single_asr_t::notify_entries() {
  task_results_t out = take_entries();
  notifier->notify_lent(task_id_, state_, out);
  // What the notifier left is the next entries' storage.
  for (task_result_t& e : out.entries) spare_entries_.push_back(std::move(e));
}

task_results_t single_asr_t::take_entries() {
  std::vector<task_result_t> entries = std::move(results_.entries);
  results_.entries.clear();
  task_results_t out = results_;
  out.entries = std::move(entries);
  return out;
}

void single_asr_t::update_timings() {
  // The names stay from one message to the next: the map is kept, not
  // rebuilt, and a name the pipeline no longer has adds nothing.
  pipeline_.collect_proc_times(proc_times_);
  for (auto& [name, t] : proc_times_) {
    results_.timings[name] += t;
    t = 0.0;
  }
  results_.timings["all"] += std::chrono::duration<double>(steady::now() - start_time_).count();
  const float audio = pipeline_.processed_time();
  if (audio != 0.0f) results_.audio_seconds = audio;
  const double all = results_.timings["all"];
  const float rtf = all > 0.0 ? static_cast<float>(results_.audio_seconds / all) : 0.0f;
  rtf_ = rtf;
  results_.timings["RTF"] = rtf;
}

SONARO_PROFILE_END
}  // namespace sonaro
