/*
 * Chains five bound networks into one forward call. The encoder's frames are scored, thinned to
 * those the scores select, and packed into two matrices, one of encoder values alone and one with
 * the scores joined on. The first matrix goes through networks whose answers are dropped, so only
 * the state they leave behind can matter; the second gives the result. set_caches has to bind all
 * five networks before forward runs.
 */
#include "sorvik0/nn/isa/nn_att_dnet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/core/model_component.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

std::shared_ptr<eigen_matrix_t> dense_of(dense_matrix_t data) {
  auto m = std::make_shared<eigen_matrix_t>();
  m->data = std::move(data);
  return m;
}

// A part's answer: this build's dense matrix, of `rows` rows when not -1.
const dense_matrix_t& part_output(const std::shared_ptr<sonaro::matrix_t>& m, long rows, const char* part) {
  const auto* dense = dynamic_cast<const eigen_matrix_t*>(m.get());
  // pass indexes the scorer's rows by the encoder's frame count, so a differing count has to stop
  // here; a matrix without rows may also lack columns.
  if (!dense || (rows != -1 && dense->data.rows() != rows) || (dense->data.rows() > 0 && dense->data.cols() == 0))
    throw sonaro::runtime_exception(
        std::string("att_dnet_t::forward: the ") + part + " answered " + std::to_string(m ? m->rows() : 0) +
        " rows of " + std::to_string(m ? m->cols() : 0) + " values for " + std::to_string(rows) + " frames");
  return dense->data;
}

}  // namespace

// With 1 - exp(score) of 0.1, 0.1, 0.1, 0.8, 0.1, 0.1 and a threshold of 0.5, frames 0 and 3 are
// marked, frames 0 to 4 are kept and frame 5 is dropped. Marks and result are separate vectors, so
// a kept neighbour does not pull in its own neighbours.
std::vector<bool> att_kept_frames(const dense_matrix_t& scores, float threshold) {
  const long frames = scores.rows();
  std::vector<bool> marked(static_cast<size_t>(frames)), kept(static_cast<size_t>(frames));
  if (frames == 0) return kept;
  for (long t = 0; t < frames; ++t) marked[t] = 1.0f - std::exp(scores(t, 0)) >= threshold;
  // Guarantees at least one kept frame, so the later networks do not get an empty matrix.
  marked[0] = true;
  for (long t = 0; t < frames; ++t)
    kept[t] = marked[std::max(t - 1, 0L)] || marked[t] || marked[std::min(t + 1, frames - 1)];
  return kept;
}

void att_dnet_t::reset() {
  for (int i = 0; i < 4; ++i)
    if (parts[i]) parts[i]->reset();
}

bool att_dnet_t::set_caches(std::vector<std::shared_ptr<sonaro::model_component_t>> components) {
  if (components.size() != kParts) throw sonaro::incorrect_use_exception("att_dnet_t::set_caches! size not correct");
  for (int i = 0; i < kParts; ++i) {
    parts[i] = std::make_shared<dnet_t>();
    parts[i]->set_threads(1);
    if (!parts[i]->set_model(components[i])) return false;
  }
  return true;
}

std::shared_ptr<sonaro::matrix_t> att_dnet_t::forward(std::shared_ptr<sonaro::matrix_t> input,
                                                      sonaro::dnet_forward_opts_t opts) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return pass(std::move(input), opts); });
}

std::shared_ptr<sonaro::matrix_t> att_dnet_t::pass(std::shared_ptr<sonaro::matrix_t> input,
                                                   sonaro::dnet_forward_opts_t opts) {
  for (const auto& part : parts)
    if (!part) throw sonaro::incorrect_use_exception("att_dnet_t::forward: set_caches has not bound the networks");
  // The parts answer dense matrices: a bypass would make them answer rows.
  const sonaro::dnet_forward_opts_t inner{
      .layer_arg = -1, .bypass = false, .mode = opts.mode, .threshold = opts.threshold, .as_rows = 0};
  // e and p below refer into the matrices that encoded and scores own, so both holders must
  // outlive the copy loop.
  const std::shared_ptr<sonaro::matrix_t> encoded = parts[0]->forward(std::move(input), inner);
  const dense_matrix_t& e = part_output(encoded, -1, "encoder");
  const long frames = e.rows();
  if (frames == 0) return std::make_shared<sonaro::float_matrix_t>();
  const std::shared_ptr<sonaro::matrix_t> scores = parts[1]->forward(encoded, inner);
  const dense_matrix_t& p = part_output(scores, frames, "scorer");
  const std::vector<bool> kept = att_kept_frames(p, opts.threshold);
  const long n = std::count(kept.begin(), kept.end(), true);
  // Six encoder frames of 4 values with 2 scorer columns and five frames kept give s as 5 x 4 and
  // q as 5 x 6.
  dense_matrix_t s(n, e.cols());
  dense_matrix_t q(n, e.cols() + p.cols());
  for (long t = 0, j = 0; t < frames; ++t) {
    if (!kept[t]) continue;
    s.row(j) = e.row(t);
    q.row(j) << e.row(t), p.row(t);  // the kept frame's own score
    ++j;
  }
  auto kept_frames = dense_of(std::move(s));
  if (opts.mode == 1)
    parts[3]->forward(parts[2]->forward(kept_frames, inner), inner);
  else
    parts[3]->forward(kept_frames, inner);
  return parts[4]->forward(dense_of(std::move(q)),
                           {.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 1});
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
