#include "sorvik0/nn/dnet_proc.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_dnet_rows.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// trunc(seconds / shift) as a frame count; the window must fit an int32.
int32_t window_frames(const char* key, float seconds, float shift) {
  const float frames = seconds / shift;
  if (!(frames >= 0.0f && frames < 1073741824.0f))
    throw runtime_exception(std::string("dnet_proc_t: ") + key + " of " + std::to_string(seconds) +
                            " s is no frame count at a frame shift of " + std::to_string(shift) + " s");
  return static_cast<int32_t>(frames);
}

constexpr numeric_setting_t kLegacyDnetSettings[] = {kDnetWin, kDnetLookahead, kDnetThreads, kDnetLstmFade};

}  // namespace

numeric_settings_t dnet_proc_t::numeric_settings() const { return kLegacyDnetSettings; }

dnet_proc_t::dnet_proc_t(std::shared_ptr<model_t> model_) : net_proc_base_t(std::move(model_), "DNET") {}

dnet_proc_t::~dnet_proc_t() = default;

bool dnet_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  net_proc_base_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  win = read_float_setting(*config, kLegacyDnetSettings, prefix + "win", 0.0f);
  lookahead = read_float_setting(*config, kLegacyDnetSettings, prefix + "lookahead", 0.0f);
  rescoring = config->get_string(prefix + "rescoring", "all");
  bypass = config->get_bool(prefix + "bypass", false);
  dnet_mean = config->get_float_list(prefix + "dnet_mean", {});
  dnet_var = config->get_float_list(prefix + "dnet_var", {});
  SONARO_LOG(LOG_DEBUG) << "DNET: win/lookahead: " << win << "/" << lookahead;
  return true;
}

bool dnet_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  final_reset = config->get_bool(prefix + "final_reset", false);
  pass_network_options(*config, args);
  return true;
}

int dnet_proc_t::reset() {
  frame_buffer.clear();
  stored_start_frame = 0;
  if (net) net->reset();
  return 0;
}

int dnet_proc_t::output_size() {
  if (!net) return -1;
  return net->output_size() + (bypass ? net->input_size() : 0);
}

std::string dnet_proc_t::describe() { return "dnn(" + component_name + ":" + std::to_string(output_size()) + ")"; }

std::shared_ptr<feat_msg_t> dnet_proc_t::without_rows(int flags) const {
  auto out = std::make_shared<feat_msg_t>(flags);
  out->start_frame = stored_start_frame;
  return out;
}

std::vector<std::vector<float>> dnet_proc_t::run_network(std::vector<std::vector<float>>& rows, int32_t layer_arg) {
  if (!net) throw incorrect_use_exception("dnet_proc_t: no network bound");
  dnet_forward_opts_t opts;
  opts.layer_arg = layer_arg;
  return dnet_forward_lent_rows(*net, rows, opts, "dnet_proc_t");
}

std::shared_ptr<msg_t> dnet_proc_t::plain_pass(feat_msg_t& in, bool final) {
  // A legacy pass is a whole block (nothing is held back between calls), so
  // an end without rows has nothing to run: it answers no rows.
  if (in.rows.empty()) {
    if (!final) return without_rows(in.flags);
    auto out = std::make_shared<feat_msg_t>(in.flags);
    out->start_frame = in.start_frame;
    return out;
  }
  // The layer argument is the commit point, and a plain pass has none: every
  // frame is run once.
  auto out = std::make_shared<feat_msg_t>(in.flags, run_network(in.rows, 0));
  out->start_frame = in.start_frame;
  return out;
}

std::shared_ptr<msg_t> dnet_proc_t::window_pass(const feat_msg_t& in, bool final) {
  const float shift = frame_shift();
  const int32_t look = window_frames("lookahead", lookahead, shift);
  const int32_t need = window_frames("win", win, shift) + look;
  if (frame_buffer.empty() && !in.rows.empty()) stored_start_frame = in.start_frame;
  frame_buffer.insert(frame_buffer.end(), in.rows.begin(), in.rows.end());
  const auto buffered = static_cast<int32_t>(frame_buffer.size());
  // A window under one frame still waits for a frame of its own: a commit
  // point of 0 would read as none and run the state past the look-ahead.
  if (buffered == 0 || (!final && buffered < std::max(need, look + 1))) return without_rows(in.flags);

  // The layer argument is the commit point: the look-ahead frames are run
  // again, with their right context, by the next window, so the network's
  // state is committed before them; the last window commits everything.
  std::vector<std::vector<float>> out = run_network(frame_buffer, final ? 0 : std::max(0, buffered - look));
  if (final) {
    frame_buffer.clear();
  } else {
    out.resize(static_cast<size_t>(std::max<int64_t>(static_cast<int64_t>(out.size()) - look, 0)));
    frame_buffer.erase(frame_buffer.begin(), frame_buffer.end() - std::min(look, buffered));
  }
  auto msg = std::make_shared<feat_msg_t>(in.flags, std::move(out));
  msg->start_frame = stored_start_frame;
  return msg;
}

std::shared_ptr<msg_t> dnet_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!msg) return msg;
  auto* in = dynamic_cast<feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception("dnet_proc_t msg casting fail");
  const bool f4 = (in->flags & MSG_FINAL) != 0;
  const bool f16 = (in->flags & MSG_END) != 0;
  if (rescoring == "hypo" && f4) {
    frame_buffer.clear();
    if (net) net->reset();
    in->start_frame = stored_start_frame;
    return msg;
  }
  bool final = f4 || f16;
  if (rescoring == "final") {
    if (!f4) return msg;
    final = true;
  }
  if (mode == 0 || mode == 1) return plain_pass(*in, final);
  std::shared_ptr<msg_t> out = win != 0.0f ? window_pass(*in, final) : plain_pass(*in, final);
  if (final) {
    frame_buffer.clear();
    if (final_reset && net) net->reset();
  }
  // Every mode hands the network's rows on, the end of an utterance too: the
  // decoder reads a final message's rows as scores, never as features.
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
