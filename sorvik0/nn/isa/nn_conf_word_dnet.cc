/*
 * Turns each row of three joined score vectors into a feature row seven vectors long and runs the
 * ordinary network layers over the result. The input is first converted to rows, and the first
 * row's width fixes the vector length for the whole call.
 */
#include "sorvik0/nn/isa/nn_conf_word_dnet.h"

#include <cmath>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// v[i] / (sum x 0.1), the product rounded to single precision; then v[0] = 0.
void normalise(const float* v, long b, float* out) {
  // Element 0 still counts in the sum although it is cleared afterwards: 1, 2, 5 sum to 8, the
  // scale is 0.8, and the output is 0, 2.5, 6.25.
  float sum = 0.0f;
  for (long i = 0; i < b; ++i) sum += v[i];
  const float scale = static_cast<float>(static_cast<double>(sum) * 0.1);
  for (long i = 0; i < b; ++i) out[i] = v[i] / scale;
  out[0] = 0.0f;
}

}  // namespace

void conf_word_features(const float* row, long b, float* f) {
  // The three normalised blocks must be written first, as the other four are computed from them.
  // With b = 2 and the row 1, 3, 2, 2, 4, 4, the second elements of c, d and e are 7.5, 5 and 5,
  // giving 37.5, 2.5, 25 and 0.
  normalise(row, b, f);
  normalise(row + b, b, f + b);
  normalise(row + 2 * b, b, f + 2 * b);
  const float* c = f;
  const float* d = f + b;
  const float* e = f + 2 * b;
  for (long i = 0; i < b; ++i) {
    f[3 * b + i] = c[i] * e[i];
    f[4 * b + i] = std::fabs(c[i] - e[i]);
    f[5 * b + i] = d[i] * e[i];
    f[6 * b + i] = std::fabs(d[i] - e[i]);
  }
}

std::shared_ptr<sonaro::matrix_t> conf_word_dnet_t::forward(std::shared_ptr<sonaro::matrix_t> input,
                                                            sonaro::dnet_forward_opts_t opts) {
  return sonaro::releasing_reserve_on_bad_alloc([&] { return pass(std::move(input), opts); });
}

std::shared_ptr<sonaro::matrix_t> conf_word_dnet_t::pass(std::shared_ptr<sonaro::matrix_t> input,
                                                         sonaro::dnet_forward_opts_t) {
  const std::shared_ptr<sonaro::matrix_t> rows_holder = convert(std::move(input), sonaro::MATRIX_ROWS);
  const auto* rows = dynamic_cast<const sonaro::float_matrix_t*>(rows_holder.get());
  if (!rows) throw sonaro::runtime_exception("conf_word_dnet_t::forward: the input is not a matrix of rows");
  // Integer division drops a remainder: ten columns give b = 3 and the tenth value is ignored.
  const long b = rows->cols() / 3;
  if (b == 0 && !rows->data.empty())
    throw sonaro::runtime_exception("conf_word_dnet_t::forward: rows of " + std::to_string(rows->cols()) +
                                    " values hold no three score vectors");
  auto features = std::make_shared<eigen_matrix_t>();
  features->data.resize(static_cast<long>(rows->data.size()), 7 * b);
  for (long r = 0; r < features->data.rows(); ++r) {
    const std::vector<float>& row = rows->data[r];
    // Rows may differ in length, so each is checked before its data is read through a bare
    // pointer.
    if (static_cast<long>(row.size()) < 3 * b)
      throw sonaro::runtime_exception("conf_word_dnet_t::forward: row " + std::to_string(r) + " has " +
                                      std::to_string(row.size()) + " values, the first has " +
                                      std::to_string(rows->cols()));
    conf_word_features(row.data(), b, features->data.row(r).data());
  }
  // The qualified call runs the base class's forward; an unqualified one would come back to this
  // override without end.
  return dnet_t::forward(features, {.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 1});
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
