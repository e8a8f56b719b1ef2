#pragma once
// The build-neutral network interface. A network is made empty by make_dnet
// (nn_factory.h), bound to a loaded stack of template layers (set_model, or
// set_layers for a stack at hand), configured with set_options and run block
// after block with forward. One network serves one stream on one thread.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/nn/nn_dnet_forward_opts.h"
#include "sonaro/nn/nn_layer.h"
#include "sonaro/nn/nn_matrix.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class model_component_t;

class nn_forward_t {
 public:
  virtual ~nn_forward_t();
};

class dnet_base_t : public nn_forward_t {
 public:
  // Returns every layer to the start of a stream.
  virtual void reset() = 0;
  virtual int output_size() = 0;
  virtual int input_size() = 0;
  // Runs one block of frames; the result is a new matrix owned by the caller.
  // Throws sonaro::runtime_exception on an input the layers cannot take.
  virtual std::shared_ptr<matrix_t> forward(std::shared_ptr<matrix_t> input, dnet_forward_opts_t opts) = 0;
  // Option text "k=v;k=v", handed to every layer.
  virtual void set_options(std::string text) = 0;
  // Stores the build's process-wide network thread count.
  virtual void set_threads(int count) = 0;
#if SONARO_LEGACY
  // Components a network assembled from several takes over; answers whether
  // it bound them. A plain network keeps nothing and answers true.
  virtual bool set_caches(std::vector<std::shared_ptr<model_component_t>> components) = 0;
#endif
  // Binds to a loaded network component (its template layers are cloned).
  virtual bool set_model(std::shared_ptr<model_component_t> component) = 0;
  virtual int layer_output_size(int index) = 0;
  // m as the wanted kind (MATRIX_DENSE, MATRIX_ROWS); m itself when it has it.
  virtual std::shared_ptr<matrix_t> convert(std::shared_ptr<matrix_t> m, int kind) = 0;
  // Binds to a stack of template layers of this build: clones them in order
  // and turns a final softmax into log-softmax. Answers false (and keeps no
  // layers) when a layer is of another build. set_model binds through it.
  virtual bool set_layers(const std::vector<std::shared_ptr<nn_layer_t>>& templates) = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
