/*
 * Shortens a block of frames by running an inner network over it and copying out the input rows
 * that its vectors select. The inner network is created in set_model, so that call must come
 * before forward. The selection itself is a free function of the vectors and the threshold and
 * holds no state between blocks.
 */
#include "sorvik0/nn/isa/nn_sqz_dnet.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

std::vector<bool> sqz_kept_frames(const dense_matrix_t& h, float threshold) {
  const long frames = h.rows();
  std::vector<bool> marked(static_cast<size_t>(frames)), kept(static_cast<size_t>(frames));
  if (frames == 0) return kept;
  for (long t = 0; t < frames; ++t) {
    const float s = h.row(t).dot(h.row(std::max(t - 1, 0L)));
    // The score equals 1 / (1 + exp(s)), so it falls as the dot product s grows: s = 0 gives 0.5
    // and s = 2 gives about 0.12. With a threshold of 0.3 the first frame is marked and the second
    // is not. The vectors are not normalised, so their length counts as well as their direction.
    marked[t] = 1.0f - 1.0f / (1.0f + std::exp(-s)) >= threshold;
  }
  // Frame 0 was compared with itself, which says nothing about a change, so it is marked outright;
  // a non-empty block thus never gives an empty answer.
  marked[0] = true;
  for (long t = 0; t < frames; ++t) {
    bool any = false;
    // Clamping repeats the edge frame instead of reading outside the block. With 10 frames and
    // marks on 0 and 5, frames 0 to 7 are kept and 8 and 9 are dropped.
    for (long d = -2; d <= 2; ++d) any = any || marked[std::clamp(t + d, 0L, frames - 1)];
    kept[t] = any;
  }
  return kept;
}

void sqz_dnet_t::reset() {
  if (inner) inner->reset();
}

bool sqz_dnet_t::set_model(std::shared_ptr<sonaro::model_component_t> component) {
  inner = std::make_shared<dnet_t>();
  inner->set_threads(1);
  return inner->set_model(std::move(component));
}

std::shared_ptr<sonaro::matrix_t> sqz_dnet_t::forward(std::shared_ptr<sonaro::matrix_t> input,
                                                      sonaro::dnet_forward_opts_t opts) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return pass(std::move(input), opts); });
}

std::shared_ptr<sonaro::matrix_t> sqz_dnet_t::pass(std::shared_ptr<sonaro::matrix_t> input,
                                                   sonaro::dnet_forward_opts_t opts) {
  if (!inner) throw sonaro::incorrect_use_exception("sqz_dnet_t::forward: set_model has not bound the network");
  std::shared_ptr<sonaro::matrix_t> holder;
  const dense_matrix_t& x = dense_input(input, holder);
  auto out = std::make_shared<eigen_matrix_t>();
  // An empty block skips the inner network but keeps its column count in the answer.
  if (x.rows() == 0) {
    out->data.resize(0, x.cols());
    return out;
  }
  // The inner network answers a dense matrix: a bypass would make it answer rows.
  const std::shared_ptr<sonaro::matrix_t> vectors = inner->forward(
      holder, {.layer_arg = -1, .bypass = false, .mode = opts.mode, .threshold = opts.threshold, .as_rows = 0});
  const auto* h = dynamic_cast<const eigen_matrix_t*>(vectors.get());
  // The vectors are matched to input frames by row number, so a different row count would select
  // the wrong frames or read past the end.
  if (!h || h->data.rows() != x.rows())
    throw sonaro::runtime_exception("sqz_dnet_t::forward: the network answered " +
                                    std::to_string(vectors ? vectors->rows() : 0) + " rows for " +
                                    std::to_string(x.rows()));
  const std::vector<bool> kept = sqz_kept_frames(h->data, opts.threshold);
  // The answer is sized from the count of kept flags before copying, so j ends exactly at its row
  // count and the frames stay in time order.
  out->data.resize(std::count(kept.begin(), kept.end(), true), x.cols());
  for (long t = 0, j = 0; t < x.rows(); ++t)
    if (kept[t]) out->data.row(j++) = x.row(t);
  return out;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
