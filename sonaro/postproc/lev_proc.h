#pragma once
// Quality check ("lev"): puts the task's normalised reference text into
// each decoder message's result text and, for file tasks, counts every
// hypothesis's word errors against it (optionally character and lemma
// errors too) in the hypothesis's nine counters.

#include <cstdint>
#include <memory>
#include <string>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lem_dict;
struct rec_hypo_t;

class lev_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~lev_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  int reset() override;
  std::string describe() override { return "lev_proc_t()"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::shared_ptr<sonaro::lem_dict> lem_dict;  // empty unless lemmas were asked for and found
  bool lem = false;
  std::string reference;  // normalised reference of the current task
  bool loaded = false;
  int32_t task_mode = 0;
  bool bin = false;
  bool lev_per = false;

 private:
  void take_reference();
  // Null unit texts leave their triple at (0, 0, 0).
  void count(rec_hypo_t& hypo, const std::string* ref_chars, const std::string* ref_lemmas) const;
  // The reference's characters, or false after logging once per task when
  // it is not valid UTF-8.
  bool reference_chars(std::string& chars);

  bool lem_dict_missing_ = false;  // "lem.dic" was looked for and is absent
  bool bad_reference_reported_ = false;
  std::string audio_path_;
};

SONARO_PROFILE_END
}  // namespace sonaro
