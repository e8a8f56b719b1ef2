#pragma once
// The streaming decoder processor ("stream_dec"): feeds the network's rows
// to its decoder frame by frame, reads the hypotheses back after every
// message, turns frame numbers into seconds and emits decoder messages; it
// also changes the language models of a running task, keeping the last rows
// so that new models can take over smoothly.
//
// Settings (request arguments override by last name): "time_mark",
// "hypo_topn", "hypo_topn_thr" (no prefix); under the key prefix "type",
// "rescoring", "stream_ctx_store", "unk_pen", "word_pen", "max_num_toks",
// "beam", "am_scale", "lm_scale", "selfloop_pen", "add_dict_boost", "lmodel".
// The legacy generation reads "split_mode" (no prefix) in place of
// "hypo_topn_thr", formats the hypotheses' sentences, keeps 100 rows and
// applies a language-model change at once in every rescoring mode.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/rec_params.h"
#include "sonaro/decoding/decoder_base.h"
#include "sonaro/decoding/row_ring.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_component_base_t;

#if !SONARO_LEGACY
struct pending_lm_change_t {
  float time = 0.0f;  // seconds of audio processed when it was asked for
  rec_params_t names;
};
#endif

// The decoder's view of a language-model component (and its stop words).
decoder_source_t decoder_source_of(const lm_component_base_t& component);

class stream_dec_t : public proc_t {
 public:
  explicit stream_dec_t(std::shared_ptr<model_t> model_);

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool set_model(const rec_params_t& names) override;
  int change_lm(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  int reset() override;
  void keep_whole_trace() override;
  // Its time marks go over the words from `kept` on. The legacy sentence
  // marks are written over every word, so there the revisions are forgotten.
  bool keeps_word_revisions() const override { return !SONARO_LEGACY; }
  std::string describe() override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  bool needs_parent() const override { return true; }  // decodes what the network gives
  numeric_settings_t numeric_settings() const override;

  std::shared_ptr<decoder_base_t> decoder;
  bool whole_trace = false;  // a later processor reads every token

 protected:
  // The "dec" components of the request, in order; empty (after an ERROR
  // line) when any is missing or unusable.
  std::vector<std::shared_ptr<lm_component_base_t>> find_lm_components(const rec_params_t& names);
  // The request's models as the decoder takes them; empty on failure.
  virtual std::vector<decoder_source_t> resolve_sources(const rec_params_t& names);
  // Reads the block; false (after an ERROR line) for settings that would
  // recognise nothing.
  virtual bool read_params(const config_base_t& config, const arg_map_t& args, decoder_params_t& out);
  // "stream_ctx_store", "hypo_topn", "hypo_topn_thr", "add_dict_boost" and
  // the legacy "split_mode" belong to the stream decoder alone.
  virtual bool reads_stream_settings() const { return true; }
  void apply_time_marks(rec_result_t& result);
  void scale_rows(std::vector<std::vector<float>>& rows) const;
  void buffer_rows(const std::vector<std::vector<float>>& rows);
  // Empties the row buffer; pending changes are dropped only when asked
  // (a new task), so a change asked for in one segment is not lost at its end.
  void clear_buffer(bool drop_pending);
  void decode_row(const std::vector<float>& row);
  static void empty_result(decoder_msg_t& msg);

  float am_scale = 1.0f;
  bool time_marks = false;
  bool keep_context = true;
  int frame_offset = 0;
  int frames_decoded = 0;
  int task_mode = 0;
  std::string rescoring = "all";
  row_ring_t buffer;
  int dropped = 0;
  int pushed = 0;
  int max_hypo_end = 0;
#if SONARO_LEGACY
  int buffer_limit = 100;
  int split_mode = 0;  // sentence formatting (sonaro/decoding/sentence_format.h)
#else
  int buffer_limit = 50;
  std::vector<pending_lm_change_t> pending;
#endif
  // The last messages handed on, reused once released (sonaro/core/reused_msg.h).
  std::shared_ptr<decoder_msg_t> result_msg;
  std::shared_ptr<decoder_msg_t> empty_msg;
};

SONARO_PROFILE_END
}  // namespace sonaro
