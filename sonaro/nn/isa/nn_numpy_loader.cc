/*
 * Copies the rows delivered by the tensor reader into Eigen storage, passing each value through
 * flush_tiny, and hands the reader's result back for callers to compare with the rank they expect.
 */
#include "sonaro/nn/isa/nn_numpy_loader.h"

#include <cmath>
#include <vector>

#include "sonaro/nn/nn_numpy_tensor.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

#if SONARO_LEGACY
float flush_tiny(float x) { return x; }
#else
float flush_tiny(float x) { return std::fabs(x) < 1e-20f ? 0.0f : x; }
#endif

}  // namespace

int load_numpy_matrix(sonaro::iof_t in, dense_matrix_t& m) {
  std::vector<std::vector<float>> rows;
  const int entries = sonaro::read_numpy_tensor(std::move(in), rows);
  if (entries != 2) return entries;
  // With no rows there is no first row to take a width from, so the matrix becomes 0 x 0.
  const long cols = rows.empty() ? 0 : static_cast<long>(rows.front().size());
  m.resize(static_cast<long>(rows.size()), cols);
  for (long r = 0; r < m.rows(); ++r)
    for (long c = 0; c < cols; ++c) m(r, c) = flush_tiny(rows[r][c]);
  return entries;
}

int load_numpy_vector(sonaro::iof_t in, dense_vector_t& v) {
  std::vector<std::vector<float>> rows;
  const int entries = sonaro::read_numpy_tensor(std::move(in), rows);
  // A 1 x 5 record counts as a vector of 5; a 5 x 1 record answers 2 and leaves v alone.
  if (!(entries == 1 || (entries == 2 && rows.size() == 1))) return entries;
  const std::vector<float>& row = rows.front();
  v.resize(static_cast<long>(row.size()));
  for (long i = 0; i < v.size(); ++i) v(i) = flush_tiny(row[i]);
  return 1;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
