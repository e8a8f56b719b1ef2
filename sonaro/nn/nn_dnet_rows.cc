/*
 * Wraps feature rows in a float_matrix_t, runs the network on it and moves the rows out of the
 * answer. Both entry points share one helper for the pass and differ in whether the caller's row
 * storage is consumed or handed back afterwards.
 */
#include "sonaro/nn/nn_dnet_rows.h"

#include <memory>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {

std::vector<std::vector<float>> answered_rows(dnet_base_t& net, const std::shared_ptr<float_matrix_t>& input,
                                              dnet_forward_opts_t opts, const std::string& who) {
  // opts is a by-value copy, so the caller's record keeps its own as_rows.
  opts.as_rows = 1;
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net.forward(input, opts));
  if (!out) throw runtime_exception(who + ": the network answered no rows");
  return std::move(out->data);
}

}  // namespace

std::vector<std::vector<float>> dnet_forward_rows(dnet_base_t& net, std::vector<std::vector<float>> rows,
                                                  dnet_forward_opts_t opts, const std::string& who) {
  auto input = std::make_shared<float_matrix_t>();
  input->data = std::move(rows);
  return answered_rows(net, input, opts, who);
}

std::vector<std::vector<float>> dnet_forward_lent_rows(dnet_base_t& net, std::vector<std::vector<float>>& rows,
                                                       dnet_forward_opts_t opts, const std::string& who) {
  auto input = std::make_shared<float_matrix_t>();
  input->data = std::move(rows);
  // Declared after input, so its destructor runs while input still exists, on a normal return as
  // well as during a throw.
  struct give_back_t {
    std::shared_ptr<float_matrix_t>& input;
    std::vector<std::vector<float>>& rows;
    // A network that kept the input leaves it unchanged: copy it back.
    ~give_back_t() {
      // A count of 1 means nobody else holds the matrix, so its storage can be moved out.
      if (input.use_count() == 1)
        rows = std::move(input->data);
      else
        rows = input->data;
    }
  } give_back{input, rows};
  return answered_rows(net, input, opts, who);
}

SONARO_PROFILE_END
}  // namespace sonaro
