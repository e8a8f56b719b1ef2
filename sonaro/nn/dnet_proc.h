#pragma once
// The "dnet" processor: runs the acoustic network over the feature rows it
// pulls and hands the per-frame scores on. Gathers a minimum window and a
// look-ahead in streaming modes, thins the frame rate by `stride`, and
// rescores in one of four disciplines ("all", "final", "hypo", "pdf_final").

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dnet_proc_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~dnet_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  int reset() override;
  int input_size() override;
  int output_size() override;
  float frame_shift() override;
  std::string describe() override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  numeric_settings_t numeric_settings() const override;

  // The text handed to the network's set_options.
  static std::string option_text(const std::string& extra, bool multithread_pass, float lstm_fade, int l_att_ctx,
                                 int r_att_ctx, bool chunk_limited_att);

  bool bypass = false;
  std::shared_ptr<dnet_base_t> net;
  std::vector<std::vector<float>> window_rows;
  bool final_reset = false;
  bool feat_bypass = false;
  std::string component_name;
  float win = 0.0f;
  float lookahead = 0.0f;
  int32_t stride = 1;
  int threads = 1;  // "nthread", read with the rest at init
  int32_t mode = 0;
  std::string rescoring;
  std::vector<std::vector<float>> pdf_rows;
  std::vector<std::vector<float>> final_rows;
  int32_t saved_start_frame = -1;

 private:
  std::string net_component_name(const rec_params_t& names) const;
  std::shared_ptr<msg_t> forward_whole(feat_msg_t& in, bool final);
  std::shared_ptr<msg_t> forward_windowed(feat_msg_t& in, bool final);
  std::shared_ptr<msg_t> run_pass(const std::shared_ptr<msg_t>& msg, feat_msg_t& in, bool final);
  // `rows` are lent to the network and come back unchanged.
  std::vector<std::vector<float>> run_network(std::vector<std::vector<float>>& rows, int commit_frames, bool final);
};

SONARO_PROFILE_END
}  // namespace sonaro
