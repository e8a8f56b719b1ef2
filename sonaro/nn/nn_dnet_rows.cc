#include "sonaro/nn/nn_dnet_rows.h"

#include <memory>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_float_matrix.h"

namespace sonaro {

std::vector<std::vector<float>> dnet_forward_rows(dnet_base_t& net, std::vector<std::vector<float>> rows,
                                                  dnet_forward_opts_t opts, const std::string& who) {
  auto input = std::make_shared<float_matrix_t>();
  input->data = std::move(rows);
  opts.as_rows = 1;
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net.forward(input, opts));
  if (!out) throw runtime_exception(who + ": the network answered no rows");
  return std::move(out->data);
}

}  // namespace sonaro
