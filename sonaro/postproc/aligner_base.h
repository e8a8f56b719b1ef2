#pragma once
// What both generations' aligners ("aligner") share: a file task's
// reference text, spelled as symbol ids by the derived class's dictionary,
// is aligned to the network rows that pass through, and word times,
// per-frame symbols and a speech/pause line are appended to the files the
// model configuration names. The rows of the task's messages are gathered
// and aligned once, at the message that ends the input, so a file read in
// blocks is aligned whole. Messages pass unchanged. An id with bit 0 set
// ends a word.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/postproc/alignment_search.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class aligner_output_t;
class file_task_t;
class component_extra_params_t;
class model_component_t;

class aligner_base_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~aligner_base_t() override;

  // False when an output file would leave the working directory.
  bool init(std::string key_prefix, const rec_params_t& names) override;
  // False without a true "time_mark".
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  // Makes the request's dictionary component from dictionary_params; true
  // when the model holds it afterwards.
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  // Binds (bind_dictionary) the dictionary component of the first language
  // model loaded from the archive, then set_params with the model's
  // configuration. False when that component is missing or refused.
  bool set_model(const rec_params_t& names) override;
  int reset() override;
  numeric_settings_t numeric_settings() const override;
  // Throws incorrect_use_exception for a task that is no file task, a
  // source without a positive frame shift or no bound dictionary.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::string out_vad_file, out_word_file, out_sym_file;
  float align_beam = 100.0f;
  bool blk_mode = false;
  float min_pause = 0.1f;  // seconds; shorter pauses count as speech

 protected:
  static const char* const kCastError;

  // The creation parameters of the dictionary named `lmodel`, built from
  // the language-model component `lm` when there is one.
  virtual std::shared_ptr<component_extra_params_t> dictionary_params(const std::string& lmodel,
                                                                      std::shared_ptr<model_component_t> lm) = 0;
  // Takes the dictionary of `component` (made for `lm_name`); false, after
  // an ERROR, for one it cannot align with.
  virtual bool bind_dictionary(const std::string& lm_name, const std::shared_ptr<model_component_t>& component) = 0;
  // The reference's symbol ids, and into `words` the words their
  // word-final ids close, in order; throws incorrect_use_exception without
  // a dictionary. Empty ids write nothing.
  virtual std::vector<int32_t> symbol_ids(const std::string& text, std::vector<std::string>& words) = 0;

 private:
  void align(const file_task_t& file_task, float fs, const std::vector<std::vector<float>>& rows);
  std::shared_ptr<aligner_output_t> output(const std::string& file);

  std::shared_ptr<aligner_output_t> vad_out_, word_out_, sym_out_, raw_sym_out_;
  alignment_search_t search_;
  std::vector<std::vector<float>> rows_;  // of the task so far
};

SONARO_PROFILE_END
}  // namespace sonaro
