/*
 * Prints the most probable labels of network rows to standard error while messages travel on
 * untouched. A decoder message is shown along its best path, or row by row when only the network
 * is wanted; a feature message is shown row by row. Both dumps share one selection step, which
 * ranks a row and cuts it by the thresholds, and one formatting step, which depends on the same
 * thresholds. The derived class supplies the label names.
 */
#include "sonaro/postproc/debugger_base.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "sonaro/core/config_base.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/log.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

// Bounds of ours: "topn" -1 (no limit) upward; "prob_thr" a cumulative
// probability, 0 .. 1; "log_thr" a log-probability, -10^4 .. 0 (above 0
// its threshold passes 1 and a line never ends).
constexpr numeric_setting_t kDebuggerSettings[] = {
    int_setting("topn", -1, kCountRange.high),
    real_setting("prob_thr", kUnitRange.low, kUnitRange.high),
    real_setting("log_thr", kScoreRange.low, 0.0),
};

}  // namespace

debugger_base_t::~debugger_base_t() = default;

numeric_settings_t debugger_base_t::numeric_settings() const { return kDebuggerSettings; }

// Keys are built from `prefix`, so it must be set before this call. Debug mode without label names
// is only logged, and processing then prints nothing.
bool debugger_base_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  debug = config->get_arg_bool(prefix + "debug", args, false);
  only_nn = config->get_arg_bool(prefix + "only_nn", args, false);
  topn = read_arg_int_setting(*config, kDebuggerSettings, prefix + "topn", args, 3);
  prob_thr = read_arg_float_setting(*config, kDebuggerSettings, prefix + "prob_thr", args, 0.0f);
  log_thr = read_arg_float_setting(*config, kDebuggerSettings, prefix + "log_thr", args, 0.0f);
  gready = config->get_arg_bool(prefix + "gready", args, false);
  if (debug && !has_labels()) SONARO_LOG(LOG_INFO) << "WARNING: Debug mode is enabled but labs file not found";
  return true;
}

std::shared_ptr<msg_t> debugger_base_t::process(std::shared_ptr<msg_t> msg) {
  if (!debug || !has_labels()) return msg;
  if (auto dec = std::dynamic_pointer_cast<decoder_msg_t>(msg)) {
    if (dec->trace.frames.empty()) return msg;
    if (only_nn) {
      std::vector<std::vector<float>> rows;
      // One row is taken per decoder frame, so the printed row numbers are frame indices in the
      // trace.
      rows.reserve(dec->trace.frames.size());
      for (const auto& frame : dec->trace.frames) rows.push_back(frame->scores);
      dump_rows(rows);
    } else {
      dump_path(dec->trace);
    }
  } else if (auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg)) {
    if (!feat->rows.empty()) dump_rows(feat->rows);
  }
  return msg;
}

// Labels are kept until their summed probability passes the threshold, and the label that crosses
// it is included. Probabilities 0.6, 0.3 and 0.1 with "prob_thr" 0.8 keep two labels, since 0.6 +
// 0.3 is the first sum above 0.8. "topn" may then shorten the list further; 0 empties it.
std::vector<std::pair<int, float>> debugger_base_t::select_top_labels(std::vector<float> row) const {
  // "prob_thr" wins when both thresholds are set. "log_thr" is turned into a cumulative
  // probability as well, so it bounds the sum and not each label. With neither set, the limit is 1
  // and the cut is left to "topn".
  const float threshold = prob_thr != 0.0 ? static_cast<float>(prob_thr)
                          : log_thr != 0.0 ? static_cast<float>(std::exp(log_thr))
                                           : 1.0f;
  std::vector<std::pair<int, float>> list;
  list.reserve(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    list.emplace_back(static_cast<int>(i), static_cast<float>(std::exp(static_cast<double>(row[i]))));
  }
  // Equal probabilities keep label order, so the lower label comes first.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  float sum = 0.0f;
  size_t keep = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    sum += list[i].second;
    if (sum > 0.0f && sum > threshold) {
      keep = i + 1;
      break;
    }
  }
  if (topn != -1 && topn >= 0) keep = std::min(keep, static_cast<size_t>(topn));
  list.resize(keep);
  for (auto& entry : list) {
    float& v = entry.second;
    // With "log_thr" alone the value is printed as a log-probability. Without it the value is a
    // whole percentage, cut and not rounded: 0.999 shows as 99. With both thresholds set, the
    // plain probability stays.
    if (prob_thr == 0.0 && log_thr != 0.0) {
      v = static_cast<float>(std::log(static_cast<double>(v)));
    } else if (log_thr == 0.0) {
      v = std::trunc(v * 100.0f);
    }
  }
  return list;
}

std::string debugger_base_t::label_text(int label) const {
  std::string text;
  // A label the source cannot name is shown by number instead of stopping
  // the recognition.
  if (!find_label(label, text)) text = "<" + std::to_string(label) + ">";
  // Names are padded on the left to four bytes, not characters.
  if (text.size() < 4) text.insert(0, 4 - text.size(), ' ');
  return text;
}

std::string debugger_base_t::entries_text(const std::vector<std::pair<int, float>>& list) const {
  std::string line;
  for (const auto& [label, value] : list) {
    std::ostringstream v;
    // Four decimals suit logarithms and plain probabilities; percentages are already whole
    // numbers.
    v << std::fixed << std::setprecision(log_thr != 0.0 ? 4 : 0) << value;
    std::string value_text = v.str();
    if (value_text.size() < 2) value_text.append(2 - value_text.size(), ' ');
    line += " " + label_text(label) + ":" + value_text;
  }
  return line;
}

void debugger_base_t::dump_path(const decoder_trace_t& trace) const {
  if (trace.last_frame < 0 || trace.best_token < 0) return;
  struct entry_t {
    int frame;
    int symbol;
    std::vector<float> row;
  };
  std::vector<entry_t> path;
  int t = trace.best_token;
  // The walk starts at the best token of the last frame and follows `back` links towards frame 0.
  // The start is clamped to the frames present, and a link outside a frame's token list ends the
  // walk with the part gathered so far.
  for (int f = std::min<int>(trace.last_frame, static_cast<int>(trace.frames.size()) - 1); f >= 0 && t >= 0; --f) {
    const frame_data_t& frame = *trace.frames[f];
    if (t >= static_cast<int>(frame.tokens.size())) break;
    const frame_token_t& record = frame.tokens[t];
    // Symbol 0, the blank, is passed over, so frames that emitted nothing do not appear in the
    // dump.
    if (record.symbol >= 1) path.push_back({f, record.symbol, frame.scores});
    t = record.back;
  }
  std::reverse(path.begin(), path.end());
  std::cerr << "*** TopN Labels DEC+NN ***" << std::endl;
  for (const entry_t& e : path) {
    std::cerr << e.frame << ") " << label_text(e.symbol) << entries_text(select_top_labels(e.row)) << std::endl;
    if (e.symbol % 2 != 0) std::cerr << " *** " << std::endl;
  }
}

void debugger_base_t::dump_rows(const std::vector<std::vector<float>>& rows) const {
  std::cerr << "*** TopN Labels NN ***" << std::endl;
  int previous_best = -1;
  bool marker = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::vector<std::pair<int, float>> list = select_top_labels(rows[i]);
    // An empty row has no best label: it is printed bare and compared with
    // nothing.
    const int best = list.empty() ? -1 : list.front().first;
    // A skipped row leaves the separator flag alone, so a pending separator waits for the next
    // printed row.
    if (gready && !list.empty() && best == previous_best) continue;
    previous_best = best;
    std::cerr << i << ") " << entries_text(list) << std::endl;
    if (marker) std::cerr << " *** " << std::endl;
    // The flag takes effect one printed row later: best labels 4, 7, 4 print a separator after the
    // first row, because the flag starts true, and after the third, because 7 is odd.
    marker = !list.empty() && best % 2 != 0;
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
