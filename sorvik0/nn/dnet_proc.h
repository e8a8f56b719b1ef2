#pragma once
// The legacy "dnet" processor: runs the legacy acoustic network over the
// feature rows it pulls and hands its output rows on, whole per message or,
// in the streaming modes with a window, once `win` + `lookahead` seconds are
// gathered (the look-ahead frames are run again with the next window).
// Rescoring "hypo" drops the buffer at each utterance end; "final" runs only
// the utterance-end message. One stream, one thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/msg.h"
#include "sorvik0/nn/net_proc_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dnet_proc_t : public net_proc_base_t {
 public:
  explicit dnet_proc_t(std::shared_ptr<model_t> model_);
  ~dnet_proc_t() override;

  // Throws incorrect_use_exception for a negative or non-finite "win" or
  // "lookahead".
  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  int reset() override;
  int output_size() override;  // the network's, plus its input size with bypass; -1 without a network
  std::string describe() override;
  // A null message passes. Throws incorrect_use_exception for another kind
  // than a feature message, or rows with no network bound, and
  // runtime_exception when the window does not fit the source's frame shift;
  // the network's exceptions pass through.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  bool bypass = false;                   // counted by output_size only
  std::vector<std::vector<float>> frame_buffer;
  int32_t stored_start_frame = 0;        // first-frame index of the window pass's utterance
  std::vector<float> dnet_mean;          // read, no effect
  std::vector<float> dnet_var;           // read, no effect
  bool final_reset = false;              // reset the network after each utterance
  float win = 0.0f;                      // seconds; 0: whole messages
  float lookahead = 0.0f;                // seconds
  int32_t mode = 0;                      // task mode
  std::string rescoring = "all";

 private:
  std::shared_ptr<msg_t> plain_pass(feat_msg_t& in, bool final);
  std::shared_ptr<msg_t> window_pass(const feat_msg_t& in, bool final);
  // `rows` are lent to the network and come back unchanged.
  std::vector<std::vector<float>> run_network(std::vector<std::vector<float>>& rows, int32_t layer_arg);
  std::shared_ptr<feat_msg_t> without_rows(int flags) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
