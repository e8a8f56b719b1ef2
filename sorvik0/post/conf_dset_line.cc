/*
 * Turns collected path evidence into one text line of training data. The three summary vectors are
 * cut or padded to one common width, normalised and written as sparse index:value blocks, and the
 * frames follow with their most probable symbols. Both kinds of entry list go through the same
 * descending order, which lets each loop stop at the first value that meets its limit.
 */
#include "sorvik0/post/conf_dset_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

constexpr double kMinValue = 0.0001;
constexpr double kKeptMass = 0.98;

// The largest float has 39 digits before the point, so with sign and five decimals it fits the
// buffer.
void append_fixed5(std::string& out, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  out += buf;
}

void append_entry(std::string& out, std::size_t index, float value) {
  out += std::to_string(index);
  out.push_back(':');
  append_fixed5(out, value);
  out.push_back(' ');
}

// Indices by decreasing value; equal values keep index order.
std::vector<std::size_t> by_value(const std::vector<float>& v) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return v[a] > v[b]; });
  return order;
}

// The first `n` values (zeros past the end), normalised.
std::vector<float> normalised_head(const std::vector<float>& v, std::size_t n) {
  // The cut comes before normalising, so values past n carry no weight: {1, 1, 2} with n = 2 is
  // scaled by the sum 2 and gives {0, 5}.
  std::vector<float> head(n, 0.0f);
  std::copy_n(v.begin(), std::min(n, v.size()), head.begin());
  dset_normalise(head);
  return head;
}

}  // namespace

void dset_normalise(std::vector<float>& v) {
  if (v.empty()) return;
  float sum = 0.0f;
  for (float x : v) sum += x;
  // Skipping a zero sum avoids a division by zero.
  if (sum != 0.0f) {
    // {1, 3, 4} sums to 8 and becomes {1.25, 3.75, 5}. Element 0 still weighs in the sum and is
    // cleared only afterwards.
    for (float& x : v) x = static_cast<float>(static_cast<double>(x / sum) * 10.0);
  }
  v[0] = 0.0f;
}

std::string dset_block(const std::vector<float>& v) {
  std::string out;
  for (std::size_t j : by_value(v)) {
    // Everything after the first value under the limit is no larger, so the block can end here.
    // The cleared element 0 of a normalised vector is therefore never written.
    if (!(v[j] >= kMinValue)) break;
    append_entry(out, j, v[j]);
  }
  return out;
}

std::string dset_frame(const dset_frame_t& frame) {
  std::string out = "#" + std::to_string(frame.label) + " ";
  std::vector<float> p(frame.scores.size());
  std::transform(frame.scores.begin(), frame.scores.end(), p.begin(), [](float s) { return std::exp(s); });
  double sum = 0.0;
  for (std::size_t j : by_value(p)) {
    append_entry(out, j, p[j]);
    sum += p[j];
    // The test follows the append, so a frame with scores writes at least one entry. Probabilities
    // {0.05, 0.9, 0.04, 0.01} write indices 1, 0 and 2, with running sums 0.9, 0.95 and 0.99, and
    // leave out index 3.
    if (sum > kKeptMass || p[j] < kMinValue) break;
  }
  return out;
}

std::string dset_line(const std::string& name, double target, const dset_evidence_t& evidence) {
  // A squeeze trace's word-end records carry no scores: the width is that of
  // the first frame record with them.
  const auto scored = std::find_if(evidence.frames.begin(), evidence.frames.end(),
                                   [](const dset_frame_t& f) { return !f.scores.empty(); });
  const std::size_t n = scored == evidence.frames.end() ? 0 : scored->scores.size();
  std::string line = name;
  line.push_back('\t');
  append_fixed5(line, target);
  for (const std::vector<float>* v : {&evidence.posterior_sums, &evidence.argmax_counts, &evidence.label_counts}) {
    line.push_back('\t');
    line += dset_block(normalised_head(*v, n));
  }
  line.push_back('\t');
  line += std::to_string(evidence.frames.size());
  line.push_back(' ');
  // Frames keep the order of the evidence, the latest path frame first; each entry ends in a
  // blank, which separates it from the next "#".
  for (const dset_frame_t& frame : evidence.frames) line += dset_frame(frame);
  line.push_back('\n');
  return line;
}

SONARO_PROFILE_END
}  // namespace sonaro
