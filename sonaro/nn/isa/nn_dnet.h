#pragma once
// The network of one build: an ordered list of layer clones run over a block
// of frames. One network serves one stream on one thread. A long input to a
// stack whose every layer answers blocks as it would the whole input runs
// through the stack kBlockRows rows at a time: the layers' buffers then stay
// the size of a block, not of the utterance, and a pass touches few fresh pages.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/isa/nn_dense_result.h"
#include "sonaro/nn/isa/nn_dnet_parts.h"
#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

class dnet_t : public sonaro::dnet_base_t {
 public:
  // Enough rows for the products to run near full speed, few enough for
  // every layer's buffers to stay in the cache.
  static constexpr long kBlockRows = 256;

  dnet_t();

  void reset() override;
  int output_size() override;
  int input_size() override;
  std::shared_ptr<sonaro::matrix_t> forward(std::shared_ptr<sonaro::matrix_t> input,
                                            sonaro::dnet_forward_opts_t opts) override;
  void set_options(std::string text) override;
  void set_threads(int count) override;
  bool set_model(std::shared_ptr<sonaro::model_component_t> component) override;
  int layer_output_size(int index) override;
  std::shared_ptr<sonaro::matrix_t> convert(std::shared_ptr<sonaro::matrix_t> m, int kind) override;
  bool set_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates) override;

 private:
  // The bodies of set_layers, convert and forward.
  bool bind_clones(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates);
  std::shared_ptr<sonaro::matrix_t> convert_copy(std::shared_ptr<sonaro::matrix_t> m, int kind);
  std::shared_ptr<sonaro::matrix_t> run_layers(std::shared_ptr<sonaro::matrix_t> input,
                                               const sonaro::dnet_forward_opts_t& opts);
  bool runs_in_blocks(long rows, const sonaro::dnet_forward_opts_t& opts) const;
  std::shared_ptr<sonaro::matrix_t> run_blocks(const sonaro::matrix_t& input, const sonaro::dnet_forward_opts_t& opts);
  // Every layer once over x.
  const dense_matrix_t& run_stack(const dense_matrix_t& x, sonaro::layer_forward_ctx_t& ctx);
  // The same for a block whose state is committed after its first `commit`
  // rows (0 < commit < rows, not final): each layer that carries state is
  // left with the state after the rows that stem from those.
  const dense_matrix_t& run_committed_stack(const dense_matrix_t& x, long commit, sonaro::layer_forward_ctx_t& ctx);
  // One layer of it; `commit` is the commit point in the rows of `in` and
  // becomes the one in the layer's rows (kAllCommitted when not known).
  const dense_matrix_t& forward_committed(size_t index, const dense_matrix_t& in, long& commit,
                                          sonaro::layer_forward_ctx_t& ctx);
  // `part(0)` (over the committed rows), then, from a copy of the layer's
  // state, `part(1)` over the rest; the layer is left with the copy and the
  // rows of both parts are answered in one of the `joined` buffers.
  template <typename Part>
  const dense_matrix_t& split_at_commit(nn_arch_forward_layer_t& layer, long& commit, Part part);
  // s as the caller asked for it; a dense s is handed on without a copy.
  std::shared_ptr<sonaro::matrix_t> result(const dense_matrix_t& x, const dense_matrix_t& s,
                                           const sonaro::dnet_forward_opts_t& opts);

  // A commit point past every row there is, or one that cannot be told.
  static constexpr long kAllCommitted = -1;

  std::vector<std::shared_ptr<nn_arch_forward_layer_t>> layers;
  std::shared_ptr<dnet_matrix_t> table;
  // What a storing residual layer passes on; kept between calls so that a
  // block of the same size as the last reuses its pages.
  dense_matrix_t stored;
  dense_matrix_t block_input;  // one block of a long input
  // A block with a commit point: its two parts at one layer's input (and the
  // stored frames' parts at an "add" layer), the committed part's answer, and
  // the joined answers, used in turn.
  dense_matrix_t part_input, stored_part, committed_rows;
  dense_matrix_t joined[2];
  int next_joined = 0;
  dense_result_t dense;
};

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
