#pragma once
// What both generations' quality checks ("lev") share: the task's reference
// text, cleaned, goes into each decoder message's result text and, in the
// FILE mode, every hypothesis of a message that closes an utterance or the
// input (once for a file read in blocks) is compared with it in three
// triples of counters: words, a second unit each generation chooses, and
// lemmas.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lem_dict;
struct rec_hypo_t;

class lev_base_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~lev_base_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  int reset() override;
  std::string describe() override { return "lev_proc_t()"; }
  // Throws incorrect_use_exception for a message that is no decoder message.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::shared_ptr<sonaro::lem_dict> lem_dict;  // empty unless lemmas were asked for and found
  bool lem = false;
  std::string reference;  // cleaned reference of the current task
  bool loaded = false;
  int32_t task_mode = 0;
  bool bin = false;

 protected:
  // The second unit's tokens of the cleaned reference, asked once per
  // compared message; false turns that comparison off for the message.
  virtual bool reference_units(std::string& units) = 0;
  // The same for a cleaned hypothesis, asked only after reference_units
  // answered true.
  virtual std::string hypothesis_units(const std::string& hypothesis) = 0;
  // The audio path of the current task; empty for tasks without one.
  const std::string& audio_path() const { return audio_path_; }

 private:
  void take_reference();
  // Null unit texts leave their triple at (0, 0, 0).
  void count(rec_hypo_t& hypo, const std::string* ref_units, const std::string* ref_lemmas);

  std::string audio_path_;
};

SONARO_PROFILE_END
}  // namespace sonaro
