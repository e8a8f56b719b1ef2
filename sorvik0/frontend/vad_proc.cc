/*
 * Answers each sample message with a row of voice decisions, one value per whole frame. init()
 * refuses settings the detector cannot run, so process() can cut the first row of a message into
 * frames and call decide() on each. No samples are kept between messages.
 */
#include "sorvik0/frontend/vad_proc.h"

#include <utility>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

vad_proc_t::vad_proc_t(std::shared_ptr<model_t> model_) : gaussian_vad_base_t(std::move(model_)) {}

vad_proc_t::~vad_proc_t() = default;

bool vad_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  read_detector_keys(0.03f, 1);
  SONARO_LOG(LOG_INFO) << "VAD: samplerate/frame/mode: " << rate() << "/" << frame_length() << "/" << mode();
  if (mode() < 0 || mode() > 3) {
    throw incorrect_use_exception("vad_proc_t()::VAD: mode must be 0..3 but received: " + std::to_string(mode()));
  }
  check_rate_and_frame("vad_proc_t");
  create_detector();
  return true;
}

int vad_proc_t::reset() {
  reconfigure_detector();
  return 0;
}

std::shared_ptr<msg_t> vad_proc_t::process(std::shared_ptr<msg_t> msg) {
  const auto* in = dynamic_cast<const feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception("vad_proc_t::proc(...) - error");
  // Each message starts with a fresh detector, so its decisions do not depend on earlier messages.
  reconfigure_detector();
  std::vector<float> decisions;
  if (!in->rows.empty()) {
    const std::vector<float>& samples = in->rows.front();
    const std::size_t f = static_cast<std::size_t>(frame_length());
    decisions.reserve(samples.size() / f);
    // With 480-sample frames, 1000 samples give 2 decisions and the last 40 get none. pos moves
    // only past a whole frame, so the subtraction cannot wrap.
    for (std::size_t pos = 0; samples.size() - pos >= f; pos += f) {
      decisions.push_back(static_cast<float>(decide(samples.data() + pos)));
    }
  }
  auto out = std::make_shared<feat_msg_t>(in->flags);
  out->rows.push_back(std::move(decisions));
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
