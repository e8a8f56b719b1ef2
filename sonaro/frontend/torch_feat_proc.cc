/*
 * Runs the streaming log mel extractor as a pipeline processor. init() reads the settings and
 * builds the stream, and process() pushes the incoming samples into it and copies the finished
 * rows into an output message that is reused between calls. process() needs a successful init()
 * first and throws without one; reset() clears the stream but keeps the settings.
 */
#include "sonaro/frontend/torch_feat_proc.h"

#include <utility>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/reused_msg.h"
#include "sonaro/frontend/frontend_feat_input.h"
#include "sonaro/frontend/frontend_spectral_keys.h"
#include "sonaro/frontend/torch_feat_computer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Task modes whose last message triggers a final pass. File mode is also the fallback handed to
// get_task_mode().
constexpr int kModeFile = 0;
constexpr int kModeStreamer = 3;

// Shared by numeric_settings() and init(), so the keys reported and the keys read stay the same.
constexpr numeric_setting_t kTorchFeatSettings[] = {kSpectralRate, kSpectralWindow, kSpectralShift, kSpectralFftSize,
                                           kSpectralFilters, kSpectralBand};

}  // namespace

torch_feat_proc_t::~torch_feat_proc_t() = default;

numeric_settings_t torch_feat_proc_t::numeric_settings() const { return kTorchFeatSettings; }

bool torch_feat_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  torch_feat_settings_t& s = settings_;
  read_spectral_keys(*config, kTorchFeatSettings, prefix, s);
  mode_ = config->get_task_mode(names.pipeline_name + "/mode", kModeFile);

  // Dropped before the check, so a refused second init() leaves no stream running on old settings.
  stream_.reset();
  if (!frontend_settings_ok(s.Validate())) return false;
  stream_ = std::make_unique<torch_feat_stream_t>(std::make_shared<const torch_feat_computer_t>(s));
  return true;
}

int torch_feat_proc_t::reset() {
  // There is no stream before init() or after refused settings; reset() is then a no-op.
  if (stream_) stream_->reset();
  return 0;
}

std::shared_ptr<msg_t> torch_feat_proc_t::process(std::shared_ptr<msg_t> msg) {
  const feat_msg_t& in = frontend_feat_input(msg, "torch_feat_proc_t");
  if (!stream_) throw incorrect_use_exception("torch_feat_proc_t::process(..) - processor is not initialised");
  for (const std::vector<float>& row : in.rows) stream_->push(row);
  // A file comes in blocks and a stream in pushes: either way only the
  // message that ends the input may pad the end and empty the stream.
  const bool final = (mode_ == kModeFile || mode_ == kModeStreamer) && (in.flags & MSG_END);
  // Pulls even when the message brought no rows, since samples pushed earlier may still yield
  // some.
  const int rows = stream_->pull(final);
  const bool none_left = rows == 0 || final;
  const std::shared_ptr<feat_msg_t>& out = reuse_msg(rows > 0 ? out_ : empty_out_);
  // MSG_NO_DATA can accompany rows: a final pass has emptied the stream, so nothing is left to ask
  // for. After a non-final pass with rows the flag is cleared, even if the input carried it.
  out->flags = none_left ? (in.flags | MSG_NO_DATA) : (in.flags & ~MSG_NO_DATA);
  out->start_frame = 0;
  out->rows.resize(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const std::span<const float> r = stream_->row(i);
    // Copies the values, so the message does not refer to the stream's storage.
    out->rows[static_cast<std::size_t>(i)].assign(r.begin(), r.end());
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
