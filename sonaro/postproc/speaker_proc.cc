/*
 * Compares the speaker of the best hypothesis with a reference embedding and empties the
 * hypothesis when they do not match. process collects the feature rows of successive messages,
 * cuts out the phrase by its times (or takes all rows in file mode, task_mode 0), runs the network
 * and scores the embedding with similarity. Outside file mode the rows form a sliding window, and
 * dropped_rows keeps times and buffer positions aligned. init reads the settings and the reference
 * and has to precede set_model, which binds the network with the thread count read there.
 */
#include "sonaro/postproc/speaker_proc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/files/checked_file.h"
#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/dnet_settings.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_dnet_forward_opts.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/postproc/aligner_output.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

speaker_proc_t::speaker_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

speaker_proc_t::~speaker_proc_t() {
  reference.clear();
  network.reset();
  rows.clear();
}

namespace {

// Bounds of ours: "buf_duration" -3600 .. 3600 s (a negative window keeps
// no rows); "threshold" a similarity, 0 .. 1 (past it every hypothesis is
// emptied or none).
constexpr numeric_setting_t kSpeakerSettings[] = {
    kDnetThreads,
    real_setting("buf_duration", -kDurationRange.high, kDurationRange.high),
    real_setting("threshold", kUnitRange.low, kUnitRange.high),
};

}  // namespace

numeric_settings_t speaker_proc_t::numeric_settings() const { return kSpeakerSettings; }

std::string speaker_proc_t::net_component_name(const rec_params_t& names) const {
  return dnet_component_name(names, model->get_config()->get_string(prefix + "name", ""));
}

bool speaker_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  task_mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  // Within its range at most 360000 rows either way.
  window_rows = static_cast<int32_t>(read_float_setting(*config, kSpeakerSettings, prefix + "buf_duration", 0.0f) /
                                     row_duration);
  threshold = read_float_setting(*config, kSpeakerSettings, prefix + "threshold", 0.75f);
  threads = read_int_setting(*config, kSpeakerSettings, prefix + "nthread", 1);
  enrol_file = config->get_string(prefix + "enrol_file", "");
  if (!enrol_file.empty() && !aligner_output_path_ok(enrol_file)) {
    SONARO_LOG(LOG_ERROR) << "SPEAKER: enrolment file '" << enrol_file
                          << "' must be a relative path inside the working directory";
    return false;
  }
  // Cleared first so that a repeated init does not append to the old values. If the file cannot be
  // opened the reference stays empty, and process then refuses every hypothesis it checks.
  reference.clear();
  std::ifstream in(reference_file);
  std::string line;
  while (std::getline(in, line)) {
    // strtof leaves end at the start of the line when it finds no number. Only the first number of
    // a line counts, so "0.5 0.7" adds 0.5.
    char* end = nullptr;
    const float v = std::strtof(line.c_str(), &end);
    // A line without a leading number contributes nothing.
    if (end != line.c_str()) reference.push_back(v);
  }
  return true;
}

bool speaker_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  const std::string net_name = model->get_config()->get_string(prefix + "name", "");
  component_name = dnet_component_name(names, net_name);
  return load_dnet_component(*model, component_name, net_name, component_path);
}

bool speaker_proc_t::unload_model(const rec_params_t& names) {
  return remove_dnet_component(*model, net_component_name(names));
}

bool speaker_proc_t::check_model(const rec_params_t& names) {
  return has_dnet_component(*model, net_component_name(names));
}

bool speaker_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  // Kept for describe, which reports the component in use.
  component_name = net_component_name(names);
  network = bind_dnet_component(*model, component_name, threads, "SPEAKER DNET");
  return network != nullptr;
}

int speaker_proc_t::reset() {
  // Rows and dropped_rows are cleared together, since the count only has meaning for the rows now
  // buffered.
  rows.clear();
  dropped_rows = 0;
  if (network) network->reset();
  return 0;
}

int speaker_proc_t::input_size() { return network ? network->input_size() : -1; }

std::string speaker_proc_t::describe() {
  return "speaker(" + component_name + ":" + std::to_string(output_size()) + ")";
}

float speaker_proc_t::similarity(const std::vector<float>& embedding, const std::vector<float>& reference) {
  if (embedding.empty() || embedding.size() != reference.size()) return 0.0f;
  float ee = 0.0f, rr = 0.0f, re = 0.0f;
  for (size_t i = 0; i < embedding.size(); ++i) {
    ee += embedding[i] * embedding[i];
    rr += reference[i] * reference[i];
    re += reference[i] * embedding[i];
  }
  // An all-zero vector makes this 0/0, which is not finite and scores 0 below.
  const float cos = re / std::sqrt(ee * rr);
  if (!std::isfinite(cos)) return 0.0f;
  // Maps the cosine from -1 .. 1 onto 0 .. 1, so the default threshold of 0.75 stands for a cosine
  // of 0.5.
  return (cos + 1.0f) * 0.5f;
}

void speaker_proc_t::write_enrolment(const std::vector<float>& embedding) const {
  if (enrol_file.empty()) return;
  std::error_code ec;
  // The error_code overload does not throw on a file system error but returns false, leaving the
  // failure to show up when the file is created below.
  if (std::filesystem::exists(enrol_file, ec)) {
    SONARO_LOG(LOG_ERROR) << "SPEAKER: enrolment file '" << enrol_file << "' exists and is kept";
    return;
  }
  std::ostringstream text;
  // One value per line is the layout init reads back. The stream's default precision keeps six
  // significant digits, so 0.12345678 is written as 0.123457.
  for (const float v : embedding) text << v << "\n";
  // Complete or not there: a partial file would be kept as the enrolment.
  files::checked_file out(enrol_file, files::checked_file::mode::create_new);
  if (!out.write(text.str()) || !out.commit()) throw runtime_exception("SPEAKER: enrolment " + out.failure());
}

std::shared_ptr<msg_t> speaker_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto ext = std::dynamic_pointer_cast<decoder_ext_msg_t>(msg);
  if (!ext) return msg;
  // Rows are stored before any early return, because a phrase's rows may arrive in messages that
  // carry no hypothesis yet.
  rows.insert(rows.end(), ext->extra_rows.begin(), ext->extra_rows.end());
  if (task_mode != 0 && static_cast<int64_t>(rows.size()) > window_rows) {
    // Drops the oldest rows: 1050 rows with a window of 1000 lose 50. The max turns a negative
    // window into 0, so that it empties the buffer and does not wrap to a huge size.
    const size_t excess = rows.size() - static_cast<size_t>(std::max(window_rows, 0));
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(excess));
    dropped_rows += static_cast<int32_t>(excess);
  }
  std::vector<rec_hypo_t>& hypos = ext->result.hypotheses;
  if (hypos.empty()) return msg;
  // A file is judged, and enrolled, whole: at the message that ends it.
  if (task_mode == 0 && !ends_input(ext->flags)) return msg;
  rec_hypo_t& best = hypos.front();
  // File mode goes on even with an empty text, so the file's embedding can still be enrolled.
  if (best.text.empty() && task_mode != 0) return msg;

  size_t first = 0;
  size_t count = rows.size();
  if (task_mode != 0) {
    // Turns the phrase's time into a buffer index and adds a margin of 15 rows at each end. A
    // phrase from 2 s to 3 s after 50 dropped rows starts at 200 - 50 - 15 = 135 and wants 100 +
    // 30 = 130 rows.
    const int64_t start = static_cast<int64_t>(best.start / row_duration) - dropped_rows - 15;
    first = start < 0 ? 0 : static_cast<size_t>(start);
    const int64_t wanted = static_cast<int64_t>((best.end - best.start) / row_duration) + 30;
    // A phrase that starts past the buffered rows has nothing to embed.
    const size_t left = first < rows.size() ? rows.size() - first : 0;
    // Limits the count to the rows left after first, so the copy below stays inside the buffer; an
    // end well before the start gives no rows.
    count = wanted < 0 ? 0 : std::min(static_cast<size_t>(wanted), left);
  }

  float score = 0.0f;
  bool usable = false;
  if (count > 0 && network) {
    auto input = std::make_shared<float_matrix_t>();
    input->data.assign(rows.begin() + static_cast<std::ptrdiff_t>(first),
                       rows.begin() + static_cast<std::ptrdiff_t>(first + count));
    dnet_forward_opts_t opts;
    opts.final = 1;
    opts.as_rows = 1;
    auto out = std::dynamic_pointer_cast<float_matrix_t>(network->forward(input, opts));
    if (out && !out->data.empty()) {
      const std::vector<float>& embedding = out->data.front();
      if (task_mode == 0) write_enrolment(embedding);
      // similarity also returns 0 for sizes that differ, which a threshold of 0 would accept;
      // usable records that case separately.
      score = similarity(embedding, reference);
      usable = !reference.empty() && embedding.size() == reference.size() && std::isfinite(score);
    }
  }
  char text[32];
  // A score lies in 0 .. 1, so the text is short, such as " 0.812345", and fits the buffer. A
  // refused hypothesis is replaced whole and loses this suffix too; a score equal to the threshold
  // passes. Hypotheses after the first are left as they are.
  std::snprintf(text, sizeof text, " %f", score);
  best.text += text;
  // Without rows or a reference of the embedding's size every speaker is
  // refused, whatever the threshold.
  if (!usable || threshold > score) best = rec_hypo_t();
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
