#pragma once
// The build-neutral layer interface. Layers are made by make_layer
// (nn_factory.h), configured by set_params and load once as templates, and
// run only as clone()s: a clone shares the template's weights (read-only) and
// owns its buffers and streaming state. A layer is used by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

using nn_params_t = std::vector<std::pair<std::string, std::string>>;

class nn_layer_t {
 public:
  virtual ~nn_layer_t();
  // The layer's type text, e.g. "sonaro::nn_linear_layer_t".
  virtual std::string name() const = 0;
  // Sizes and settings from one line of the network description. Numbers
  // are read through the type's declarations (nn_layer_settings.h): one
  // outside its range logs the refusal and answers false.
  virtual bool set_params(const nn_params_t& args) = 0;
  // Run-time options passed on by the network; one outside its declared
  // range throws sonaro::runtime_exception naming it. Default: accepts
  // everything.
  virtual bool set_options(const nn_params_t& options);
  // Reads the layer's tensors from the description stream and leaves the
  // stream after them. Logs and answers false on a tensor of the wrong rank;
  // malformed records throw sonaro::runtime_exception. Default: reads nothing.
  virtual bool load(iof_t in);
  virtual int input_size() const = 0;
  virtual int output_size() const = 0;
  // Forgets per-stream state. Default: nothing.
  virtual void reset();
  // Same class, sizes and settings, sharing the weights, with fresh state.
  virtual std::shared_ptr<nn_layer_t> clone() const = 0;
  virtual char activation() const;  // default 0
  virtual void set_activation(const char& id);  // default: ignored
  // Factory id (make_layer); 16 marks a residual layer.
  virtual int type_id() const = 0;
  // A residual layer's mode (1 store, 2 add); 0 for every other layer.
  virtual int store_flag() const;

  // The description's "size" and "isize" where the layer has them; the
  // description loader fills both of a size-preserving layer (isize -1).
  int32_t size = 0;
  int32_t isize = 0;
};

SONARO_PROFILE_END
}  // namespace sonaro
