/*
 * Runs frames through an ordered list of cloned layers and hands back the last answer as a dense
 * matrix or as rows. set_model() or set_layers() fills the list; forward() then takes one of three
 * ways: in blocks, in one pass, or in a pass split at a commit point so that later rows can be
 * sent again. Steps pass on references, not copies, so an answer has to be used or copied before
 * the buffer behind it is written again.
 */
#include "sonaro/nn/isa/nn_dnet.h"

#include <algorithm>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_block_output.h"
#include "sonaro/nn/isa/nn_dnet_parts.h"
#include "sonaro/nn/isa/nn_input_rows.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/nn/nn_dnet_options.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

dnet_t::dnet_t() { dnet_thread_count() = 1; }

void dnet_t::reset() { reset_layers(layers); }

// An empty list asks for index -1, which layer_at() refuses with an exception.
int dnet_t::output_size() { return layer_at(layers, static_cast<int>(layers.size()) - 1).output_size(); }

int dnet_t::input_size() { return layer_at(layers, 0).input_size(); }

int dnet_t::layer_output_size(int index) { return layer_at(layers, index).output_size(); }

void dnet_t::set_threads(int count) { dnet_thread_count() = count; }

// Reaches only the layers bound at the time of the call, so it has to follow set_model() or
// set_layers().
void dnet_t::set_options(std::string text) {
  sonaro::nn_params_t options;
  for (const auto& [key, value] : sonaro::parse_dnet_options(text)) {
    SONARO_LOG(sonaro::LOG_DEBUG) << "DNET: set '" << key << "' = '" << value << "'";
    options.emplace_back(key, value);
  }
  for (auto& layer : layers) layer->set_options(options);
}

// The component is held by value while its layers are cloned, so the pointer into it stays valid.
// A component of the wrong kind leaves the present layers in place, whereas a failed clone empties
// the list.
bool dnet_t::set_model(std::shared_ptr<sonaro::model_component_t> component) {
  const auto* templates = component_layers(component.get());
  return templates && set_layers(*templates);
}

bool dnet_t::set_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return bind_clones(templates); });
}

bool dnet_t::bind_clones(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates) {
  return clone_layers(templates, layers);
}

std::shared_ptr<sonaro::matrix_t> dnet_t::convert(std::shared_ptr<sonaro::matrix_t> m, int kind) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return convert_copy(std::move(m), kind); });
}

std::shared_ptr<sonaro::matrix_t> dnet_t::convert_copy(std::shared_ptr<sonaro::matrix_t> m, int kind) {
  return convert_matrix(std::move(m), kind);
}

std::shared_ptr<sonaro::matrix_t> dnet_t::forward(std::shared_ptr<sonaro::matrix_t> input,
                                                  sonaro::dnet_forward_opts_t opts) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return run_layers(std::move(input), opts); });
}

std::shared_ptr<sonaro::matrix_t> dnet_t::run_layers(std::shared_ptr<sonaro::matrix_t> input,
                                                     const sonaro::dnet_forward_opts_t& opts) {
  // Both kinds of pass read layers[0] without a check, so an empty list has to stop here.
  if (layers.empty()) throw sonaro::incorrect_use_exception("dnet_t::forward: the network has no layers");
  if (input_rows_t::readable(input.get()) && runs_in_blocks(input->rows(), opts)) return run_blocks(*input, opts);
  // Owns the matrix that x points into, so it has to live until result() is done.
  const std::shared_ptr<sonaro::matrix_t> converted = convert(std::move(input), sonaro::MATRIX_DENSE);
  // The cast fails for a null answer of convert() and for a dense matrix of another build, which
  // convert() passes through because its kind already fits.
  const auto* x = dynamic_cast<const eigen_matrix_t*>(converted.get());
  if (!x) throw sonaro::runtime_exception("dnet_t::forward: the input is not a matrix of this build");

  sonaro::layer_forward_ctx_t ctx{.final = opts.final, .commit_frames = opts.commit_frames, .residual_mode = 0};
  dense.reclaim();
  // A commit point at or past the last row needs no split: the state after the whole block is
  // already the one to keep.
  if (opts.final == 0 && opts.commit_frames > 0 && opts.commit_frames < x->data.rows())
    return result(x->data, run_committed_stack(x->data, opts.commit_frames, ctx), opts);
  return result(x->data, run_stack(x->data, ctx), opts);
}

// An input of 257 rows is the smallest one cut up. A commit point and append_input both refer to
// rows of the whole input, so they rule blocks out.
bool dnet_t::runs_in_blocks(long rows, const sonaro::dnet_forward_opts_t& opts) const {
  if (rows <= kBlockRows || opts.commit_frames != 0 || opts.append_input) return false;
  return std::all_of(layers.begin(), layers.end(), [](const auto& layer) { return layer->answers_blocks_as_whole(); });
}

std::shared_ptr<sonaro::matrix_t> dnet_t::run_blocks(const sonaro::matrix_t& input,
                                                     const sonaro::dnet_forward_opts_t& opts) {
  const input_rows_t rows(input);  // checks every row before a layer moves on
  const long total = rows.rows();
  block_output_t out(opts.as_rows != 0, total);
  for (long first = 0; first < total; first += kBlockRows) {
    const long n = std::min(kBlockRows, total - first);
    rows.copy(first, n, block_input);
    // Only the last block carries the caller's final flag: 600 rows run as 256, 256 and 88, and an
    // earlier final would end the stream for the layers too soon.
    sonaro::layer_forward_ctx_t ctx{.final = first + n == total ? opts.final : 0, .commit_frames = 0, .residual_mode = 0};
    // The rows have to be taken in before the next turn, which runs the same layers again.
    out.append(run_stack(block_input, ctx));
  }
  return out.take();
}

const dense_matrix_t& dnet_t::run_stack(const dense_matrix_t& x, sonaro::layer_forward_ctx_t& ctx) {
  const dense_matrix_t* s = &layers[0]->forward(x, ctx);
  for (size_t i = 1; i < layers.size(); ++i) {
    nn_arch_forward_layer_t& layer = *layers[i];
    // A storing layer is not run: s goes past it unchanged and a copy waits in stored, where the
    // next storing layer overwrites it.
    if (layer.type_id() == 16 && layer.store_flag() == 1) {
      stored = *s;
    } else if (layer.type_id() == 16) {
      // This layer runs twice and the order matters: the first call brings the stored rows and its
      // answer is dropped, the second brings the current rows and gives the answer.
      ctx.residual_mode = 1;
      layer.forward(stored, ctx);
      ctx.residual_mode = layer.store_flag();
      s = &layer.forward(*s, ctx);
    } else {
      s = &layer.forward_ctx(*s, table, ctx);
    }
  }
  return *s;
}

// The rows after the commit point come again with the next block, so every
// layer that carries state must end this one with the state those rows found.
const dense_matrix_t& dnet_t::run_committed_stack(const dense_matrix_t& x, long commit,
                                                  sonaro::layer_forward_ctx_t& ctx) {
  ctx.commit_frames = 0;  // only for the layers that take it, at their own rows
  // commit goes in as a row of x and comes back as a row of the answer, so the next step can split
  // at its own input's point.
  const dense_matrix_t* s = &forward_committed(0, x, commit, ctx);
  long stored_commit = kAllCommitted;
  for (size_t i = 1; i < layers.size(); ++i) {
    nn_arch_forward_layer_t& layer = *layers[i];
    if (layer.type_id() == 16 && layer.store_flag() == 1) {
      stored = *s;
      stored_commit = commit;
    } else if (layer.type_id() == 16) {
      const dense_matrix_t& in = *s;
      const auto add = [&](const dense_matrix_t& queued, const dense_matrix_t& rows) -> const dense_matrix_t& {
        ctx.residual_mode = 1;
        layer.forward(queued, ctx);
        ctx.residual_mode = layer.store_flag();
        return layer.forward(rows, ctx);
      };
      // The stored frames and the current ones split at their own points.
      const long k = commit == kAllCommitted ? in.rows() : commit;
      const long sk = stored_commit == kAllCommitted ? stored.rows() : stored_commit;
      if (!layer.carries_state() || (k >= in.rows() && sk >= stored.rows())) {
        s = &add(stored, in);
        commit = kAllCommitted;
        continue;
      }
      commit = k;
      s = &split_at_commit(layer, commit, [&](int part) -> const dense_matrix_t& {
        stored_part = part == 0 ? stored.topRows(sk) : stored.bottomRows(stored.rows() - sk);
        part_input = part == 0 ? in.topRows(k) : in.bottomRows(in.rows() - k);
        return add(stored_part, part_input);
      });
    } else {
      s = &forward_committed(i, *s, commit, ctx);
    }
  }
  return *s;
}

const dense_matrix_t& dnet_t::forward_committed(size_t index, const dense_matrix_t& in, long& commit,
                                                sonaro::layer_forward_ctx_t& ctx) {
  nn_arch_forward_layer_t& layer = *layers[index];
  // The first layer always runs through forward.
  const auto run = [&](const dense_matrix_t& block) -> const dense_matrix_t& {
    return index == 0 ? layer.forward(block, ctx) : layer.forward_ctx(block, table, ctx);
  };
  const long rows = in.rows();
  // No split is needed when all rows are committed or the layer has no state to roll back.
  if (commit == kAllCommitted || commit >= rows || !layer.carries_state()) {
    const dense_matrix_t& out = run(in);
    // A stateless layer that changes the number of rows loses the point.
    if (commit >= rows || out.rows() != rows) commit = kAllCommitted;
    return out;
  }
  // commit is 0 when an earlier layer held back all of its committed rows. In ctx.commit_frames a
  // 0 means no commit point, so that case goes to the split below.
  if (commit > 0 && layer.takes_commit_point()) {
    ctx.commit_frames = static_cast<int32_t>(commit);
    const dense_matrix_t& out = run(in);
    // Cleared at once, or the next layer would see a point that was counted in this layer's rows.
    ctx.commit_frames = 0;
    if (out.rows() != rows) commit = kAllCommitted;
    return out;
  }
  const long k = commit;
  return split_at_commit(layer, commit, [&](int part) -> const dense_matrix_t& {
    part_input = part == 0 ? in.topRows(k) : in.bottomRows(rows - k);
    return run(part_input);
  });
}

// Leaves the layer as if it had seen only the committed rows, yet answers for the rest as well.
// Take a splice layer with ctx_size 3 and stride 1, fresh from reset(), and 10 rows committed at
// 6: part 0 answers 5 rows, part 1 answers 4, and commit moves from 6 to 5 because one row is
// still held back.
template <typename Part>
const dense_matrix_t& dnet_t::split_at_commit(nn_arch_forward_layer_t& layer, long& commit, Part part) {
  committed_rows.resize(0, 0);
  // Copied, because part(1) runs the same layer again. With commit 0 there is no first part and
  // committed_rows stays empty.
  if (commit > 0) committed_rows = part(0);
  // Must sit between the two parts: earlier it would miss the committed rows, later it would
  // include the ones that come again.
  layer.keep_state();
  const dense_matrix_t& rest = part(1);
  layer.restore_state();
  commit = committed_rows.rows();
  if (committed_rows.rows() == 0) return rest;
  // A splice layer still waiting for frames answers 0 by 0, so the width counts only when there
  // are rows.
  if (rest.rows() > 0 && rest.cols() != committed_rows.cols())
    throw sonaro::runtime_exception("dnet_t::forward: a layer answered rows of width " + std::to_string(rest.cols()) +
                                    " after width " + std::to_string(committed_rows.cols()));
  // Taking turns keeps a join from writing over the one before it, which may be this layer's
  // input.
  dense_matrix_t& into = joined[next_joined];
  next_joined = 1 - next_joined;
  into.resize(committed_rows.rows() + rest.rows(), committed_rows.cols());
  into.topRows(committed_rows.rows()) = committed_rows;
  into.bottomRows(rest.rows()) = rest;
  return into;
}

std::shared_ptr<sonaro::matrix_t> dnet_t::result(const dense_matrix_t& x, const dense_matrix_t& s,
                                                 const sonaro::dnet_forward_opts_t& opts) {
  // append_input forces the row form even when as_rows is 0, since the input is put in front of
  // each row there.
  if (opts.as_rows == 0 && !opts.append_input) return dense.hand_on(layers.back(), s);
  return rows_result(s, opts.append_input ? &x : nullptr);
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
