/*
 * Turns feature messages into messages of network scores. process chooses the path from rescoring,
 * mode and the message flags: it passes a message on, gathers its rows, or scores them through
 * forward_whole or forward_windowed, which both end in run_network. Rows and the saved start frame
 * wait in members between messages, next to the network's own recurrent state, and reset clears
 * them together. init must come before set_model, which uses the thread count read there, and
 * set_model must succeed before anything is scored.
 */
#include "sonaro/nn/dnet_proc.h"

#include <algorithm>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_dnet_rows.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

const char* const kCastFail = "dnet_proc_t msg casting fail";

// Throws when the message is of another type; a null pointer fails the cast too and throws the
// same way. The reference points into the caller's message, so edits to it are seen by whoever
// holds that message.
feat_msg_t& feature_of(const std::shared_ptr<msg_t>& msg) {
  auto* feat = dynamic_cast<feat_msg_t*>(msg.get());
  if (!feat) throw incorrect_use_exception(kCastFail);
  return *feat;
}

// An answer without rows still carries the flags and the start frame, converted to the output
// rate: frame 30 at stride 3 becomes 10.
std::shared_ptr<feat_msg_t> empty_like(const feat_msg_t& in, int32_t stride) {
  auto out = std::make_shared<feat_msg_t>(in.flags);
  out->start_frame = in.start_frame / stride;
  return out;
}

// Moves the rows one by one, so the source keeps its row count with emptied rows. Callers clear or
// overwrite it before using it again.
void append(std::vector<std::vector<float>>& to, std::vector<std::vector<float>>&& rows) {
  to.insert(to.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

constexpr numeric_setting_t kDnetProcSettings[] = {kDnetWin,          kDnetLookahead,    kDnetStride,  kDnetThreads,
                                           kDnetLeftContext, kDnetRightContext, kDnetLstmFade};

}  // namespace

dnet_proc_t::~dnet_proc_t() = default;

numeric_settings_t dnet_proc_t::numeric_settings() const { return kDnetProcSettings; }

// Works the name out from the configuration on each call and not from component_name, so
// check_model and unload_model can run before load_model or set_model has filled that member.
std::string dnet_proc_t::net_component_name(const rec_params_t& names) const {
  return dnet_component_name(names, model->get_config()->get_string(prefix + "name", ""));
}

bool dnet_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  win = read_float_setting(*config, kDnetProcSettings, prefix + "win", 0.0f);
  lookahead = read_float_setting(*config, kDnetProcSettings, prefix + "lookahead", 0.0f);
  stride = read_int_setting(*config, kDnetProcSettings, prefix + "stride", 1);
  threads = read_int_setting(*config, kDnetProcSettings, prefix + "nthread", 1);
  rescoring = config->get_string(prefix + "rescoring", "all");
  bypass = config->get_bool(prefix + "bypass", false);
  SONARO_LOG(LOG_DEBUG) << "DNET: win/lookahead/stride: " << win << "/" << lookahead << "/" << stride;
  return true;
}

std::string dnet_proc_t::option_text(const std::string& extra, bool multithread_pass, float lstm_fade, int l_att_ctx,
                                     int r_att_ctx, bool chunk_limited_att) {
  return dnet_option_text(extra, multithread_pass, lstm_fade) + ";l_att_ctx=" + std::to_string(l_att_ctx) + ";r_att_ctx=" + std::to_string(r_att_ctx) +
         ";chunk_limited_att=" + (chunk_limited_att ? "1" : "0");
}

// Takes values from the call's arguments as well as the configuration. set_model calls it with no
// arguments, so a newly bound network starts with the configured options.
bool dnet_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  final_reset = config->get_bool(prefix + "final_reset", false);
  const std::string extra = config->get_string(prefix + "extra", "");
  const bool multithread_pass = config->get_arg_bool(prefix + "multithread_pass", args, false);
  const float lstm_fade = read_arg_float_setting(*config, kDnetProcSettings, prefix + "lstm_fade", args, 1.0f);
  const int l_att_ctx = read_arg_int_setting(*config, kDnetProcSettings, prefix + "l_att_ctx", args, 100);
  const int r_att_ctx = read_arg_int_setting(*config, kDnetProcSettings, prefix + "r_att_ctx", args, 100);
  const bool chunk_limited_att = config->get_arg_bool(prefix + "chunk_limited_att", args, false);
  feat_bypass = config->get_arg_bool(prefix + "feat_bypass", args, false);
  if (net) net->set_options(option_text(extra, multithread_pass, lstm_fade, l_att_ctx, r_att_ctx, chunk_limited_att));
  return true;
}

bool dnet_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  component_name = net_component_name(names);
  const std::string net_name = model->get_config()->get_string(prefix + "name", "");
  return load_dnet_component(*model, component_name, net_name, component_path);
}

bool dnet_proc_t::check_model(const rec_params_t& names) {
  return has_dnet_component(*model, net_component_name(names));
}

bool dnet_proc_t::unload_model(const rec_params_t& names) {
  return remove_dnet_component(*model, net_component_name(names));
}

// Returns false, with the previous network still in place, when the component is absent, cannot be
// bound or does not fit the parent's row width. Without a parent the width is not checked.
bool dnet_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  component_name = net_component_name(names);
  std::shared_ptr<dnet_base_t> made =
      bind_dnet_component(*model, component_name, threads);
  if (!made) return false;
  // Every discipline feeds the network the source's rows, so every one needs
  // matching sizes.
  if (parent && parent->output_size() != made->input_size()) {
    SONARO_LOG(LOG_ERROR) << "feature size and asr net size are incompatible. feature_size/input_size "
                          << parent->output_size() << "/" << made->input_size();
    return false;
  }
  // Assigned before set_params, which sends options only when there is a network to take them.
  net = std::move(made);
  return set_params(model->get_config(), {});
}

// -1 marks that no start frame is saved, since 0 is a real frame number.
int dnet_proc_t::reset() {
  window_rows.clear();
  pdf_rows.clear();
  final_rows.clear();
  saved_start_frame = -1;
  if (net) net->reset();
  return 0;
}

int dnet_proc_t::input_size() { return net ? net->input_size() : -1; }

int dnet_proc_t::output_size() {
  if (!net) return -1;
  return net->output_size() + (bypass ? net->input_size() : 0);
}

// Each output frame covers stride input frames: a shift of 0.01 s at stride 3 becomes 0.03 s.
float dnet_proc_t::frame_shift() { return proc_t::frame_shift() * static_cast<float>(stride); }

std::string dnet_proc_t::describe() { return "dnn(" + component_name + ":" + std::to_string(output_size()) + ")"; }

std::vector<std::vector<float>> dnet_proc_t::run_network(std::vector<std::vector<float>>& rows, int commit_frames,
                                                         bool final) {
  dnet_forward_opts_t opts;
  opts.commit_frames = commit_frames;
  opts.final = final ? 1 : 0;
  return dnet_forward_lent_rows(*net, rows, opts, "dnet_proc_t");
}

std::shared_ptr<msg_t> dnet_proc_t::forward_whole(feat_msg_t& in, bool final) {
  // A final block runs even when empty, because the layers may still hold back frames that only a
  // final pass gives out.
  if (in.rows.empty() && !final) return empty_like(in, stride);
  // Lent, not copied: the message keeps its rows for the bypass and for the
  // producer that reuses it.
  std::vector<std::vector<float>> out = run_network(in.rows, 0, final);
  if (rescoring == "final") {
    // Scores of a no-result message are set aside and the message leaves without rows. Only the
    // first such message sets the start frame.
    if (in.flags & MSG_NO_RESULT) {
      append(final_rows, std::move(out));
      out.clear();
      if (saved_start_frame == -1) saved_start_frame = in.start_frame;
    }
    // The final message gives out everything set aside, followed by its own scores, under the
    // first saved start. With no-result messages at frames 0 and 50 and the final one at 100, the
    // answer starts at 0. A message with both flags has already put its scores in final_rows, so
    // the append adds nothing.
    if (in.flags & MSG_FINAL) {
      append(final_rows, std::move(out));
      out = std::move(final_rows);
      final_rows.clear();
      if (saved_start_frame != -1) in.start_frame = saved_start_frame;
      saved_start_frame = -1;
    }
  }
  std::shared_ptr<feat_msg_t> msg;
  // The input rows are copied next to the scores; they are still intact here because run_network
  // only borrows them.
  if (feat_bypass) {
    auto ext = std::make_shared<feat_ext_msg_t>(in.flags, std::move(out));
    ext->extra_rows = in.rows;
    msg = std::move(ext);
  } else {
    msg = std::make_shared<feat_msg_t>(in.flags, std::move(out));
  }
  msg->start_frame = in.start_frame / stride;
  return msg;
}

std::shared_ptr<msg_t> dnet_proc_t::forward_windowed(feat_msg_t& in, bool final) {
  const float shift = frame_shift();
  // The cast drops the fraction: 0.025 s at a shift of 0.01 s gives 2 frames.
  const auto window = static_cast<int32_t>(win / shift);
  const auto look = static_cast<int32_t>(lookahead / shift);
  window_rows.insert(window_rows.end(), in.rows.begin(), in.rows.end());
  const auto n = static_cast<int32_t>(window_rows.size());
  // A window under one frame still waits for a frame of its own: a commit
  // point of 0 would read as none and run the state past the look-ahead.
  if (n == 0 || (!final && n < std::max(window + look, look + 1))) return empty_like(in, stride);

  // The look-ahead rows are scored again with their right context next time,
  // so the network's state is committed before them; the last window commits
  // everything and gives out the frames the layers hold back.
  std::vector<std::vector<float>> out = run_network(window_rows, final ? 0 : std::max(n - look, 0), final);
  // The last look rows were scored without their full right context, so their scores are dropped
  // and the rows kept for the next pass. At stride 1, with a window of 20, a look-ahead of 5 and
  // one score row per input row, 25 rows commit 20, give out 20 and keep 5, so 20 new rows trigger
  // the next pass.
  if (!final) {
    out.resize(static_cast<size_t>(std::max<int32_t>(static_cast<int32_t>(out.size()) - look, 0)));
    const auto keep = static_cast<size_t>(std::clamp(look, 0, n));
    window_rows.erase(window_rows.begin(), window_rows.end() - static_cast<std::ptrdiff_t>(keep));
  } else {
    window_rows.clear();
  }
  auto msg = std::make_shared<feat_msg_t>(in.flags, std::move(out));
  msg->start_frame = in.start_frame / stride;
  return msg;
}

// A null message goes straight back. The rescoring branches come first, as they may return the
// message unscored or swap its rows; what falls through is scored according to mode.
std::shared_ptr<msg_t> dnet_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!msg) return msg;
  const bool f4 = msg->flags & MSG_FINAL;
  // In "hypo", final and no-result messages keep their rows unscored and only have the start frame
  // converted; the final one also clears the streaming state. Other messages are scored below.
  if (rescoring == "hypo" && (f4 || (msg->flags & MSG_NO_RESULT))) {
    feat_msg_t& in = feature_of(msg);
    if (f4) {
      window_rows.clear();
      if (net) net->reset();
    }
    in.start_frame /= stride;
    return msg;
  }
  if (rescoring == "final" && !f4) {
    if (msg->flags & MSG_NO_RESULT) return forward_whole(feature_of(msg), true);
    return msg;
  }
  // Until the final message, rows are gathered while each message passes on unscored.
  if (rescoring == "pdf_final") {
    if (!f4) {
      if (auto* feat = dynamic_cast<feat_msg_t*>(msg.get())) {
        pdf_rows.insert(pdf_rows.end(), feat->rows.begin(), feat->rows.end());
        return msg;
      }
      auto* dec = dynamic_cast<decoder_msg_t*>(msg.get());
      if (!dec) throw incorrect_use_exception(kCastFail);
      // A decoder trace replaces the gathered rows, skipping null and non-acoustic frames: 30
      // gathered rows and a trace of 12 frames, 9 of them acoustic, leave 9. An empty trace leaves
      // the gathered rows alone.
      if (!dec->trace.frames.empty()) {
        pdf_rows.clear();
        for (const auto& frame : dec->trace.frames)
          if (frame && frame->acoustic) pdf_rows.push_back(frame->scores);
      }
      return msg;
    }
    feat_msg_t& in = feature_of(msg);
    // The final message's own rows go last, so the network sees the rows in time order as one
    // block.
    append(pdf_rows, std::move(in.rows));
    in.rows = std::move(pdf_rows);
    pdf_rows.clear();
  }
  feat_msg_t& in = feature_of(msg);
  // MSG_END closes the input here as MSG_FINAL does, while the rescoring branches above look at
  // MSG_FINAL alone.
  const bool final = f4 || (msg->flags & MSG_END);
  // Modes 0 and 1 return here, so window, look-ahead and final_reset act only in the other modes.
  if (mode == 0 || mode == 1) return forward_whole(in, final);
  std::shared_ptr<msg_t> out = win != 0.0f ? forward_windowed(in, final) : forward_whole(in, final);
  if (final) {
    window_rows.clear();
    if (final_reset && net) net->reset();
  }
  // Every mode hands on the scores of the last frames: the decoder reads the
  // final message's rows as network output.
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
