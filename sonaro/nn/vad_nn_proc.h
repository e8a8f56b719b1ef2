#pragma once
// The "vad_nn" processor: scores each feature row as speech or non-speech
// with a small "dnet" network, one row at a time, and passes on only the rows
// of speech segments (with a lead-in of earlier rows). Rows of an open
// segment leave in blocks with flag 2; a segment's end leaves with flag 4
// (final) or 32 (pre-final, no result yet), and every message carries the
// segment's first stream position in start_frame. In the FILE and
// SW_STREAMER modes messages pass through unchanged.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/vad_nn_segmenter.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class vad_nn_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~vad_nn_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  int reset() override;
  int input_size() override;
  std::string describe() override;
  // Throws incorrect_use_exception, in the segmenting modes, for anything but
  // a float feature message whose rows have the network's input width, or
  // when no network is bound; the processor's state is then unchanged.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  // The speech decision of one row's network output: one value v is speech
  // when v > 0.5, two or more when the second exceeds the first; an output
  // without a (non-empty) first row repeats `last`.
  static bool decision_of(const std::vector<std::vector<float>>& output, bool last);

  std::shared_ptr<dnet_base_t> net;
  std::vector<std::vector<float>> pending_rows;  // input rows the network has not seen yet
  std::string component_name;
  vad_nn_segmenter_t segmenter;
  int threads = 1;  // "nthread", read with the rest at init

 private:
  // trunc(seconds / frame shift) of the seconds read at `key` (a request
  // argument first when `args`), refused naming `key` unless a frame count.
  int32_t frames_of(const config_base_t& config, const arg_map_t* args, const char* key, float fallback);
  std::string net_component_name(const rec_params_t& names) const;
  void check_input(const feat_msg_t& in);
};

SONARO_PROFILE_END
}  // namespace sonaro
