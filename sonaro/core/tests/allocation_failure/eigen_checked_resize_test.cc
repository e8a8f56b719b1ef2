// A resize or an assignment of another size whose allocation fails leaves the
// matrix as it was (Eigen's own resize freed the block first and kept the
// freed pointer, so the destructor freed it again).
#include "sonaro/core/eigen_checked_resize.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <new>

#include "sonaro/core/tests/allocation_failure/allocation_failure.h"

namespace {

using sonaro::testing::fail_allocation;

template <typename Dense>
Dense filled(Eigen::Index rows, Eigen::Index cols) {
  Dense m(rows, cols);
  for (Eigen::Index k = 0; k < m.size(); ++k) m.data()[k] = static_cast<typename Dense::Scalar>(k + 1);
  return m;
}

template <typename Dense>
bool same(const Dense& a, const Dense& b) {
  return a.rows() == b.rows() && a.cols() == b.cols() && (a.matrix().array() == b.matrix().array()).all();
}

template <typename Dense>
void check_failed_resizes_keep_the_matrix(Eigen::Index rows, Eigen::Index cols, Eigen::Index new_rows,
                                          Eigen::Index new_cols) {
  const Dense before = filled<Dense>(rows, cols);
  const Dense larger = filled<Dense>(new_rows, new_cols);
  {
    Dense m = before;
    fail_allocation(1);
    EXPECT_THROW(m.resize(new_rows, new_cols), std::bad_alloc);
    fail_allocation(0);
    EXPECT_TRUE(same(m, before));
  }
  {
    Dense m = before;
    fail_allocation(1);
    EXPECT_THROW(m = larger, std::bad_alloc);
    fail_allocation(0);
    EXPECT_TRUE(same(m, before));
    m = larger;  // works once memory is there again
    EXPECT_TRUE(same(m, larger));
  }
  {
    Dense m = before;  // same element count: the block is kept, no allocation
    fail_allocation(1);
    m.resize(rows, cols);
    fail_allocation(0);
    EXPECT_EQ(m.data()[0], before.data()[0]);
  }
}

TEST(EigenCheckedResize, AFailedAllocationLeavesEveryStorageKindAsItWas) {
  check_failed_resizes_keep_the_matrix<Eigen::MatrixXf>(2, 3, 4, 5);
  check_failed_resizes_keep_the_matrix<Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(2, 3,
                                                                                                              4, 5);
  check_failed_resizes_keep_the_matrix<Eigen::VectorXf>(3, 1, 7, 1);
  check_failed_resizes_keep_the_matrix<Eigen::RowVectorXf>(1, 3, 1, 7);
  check_failed_resizes_keep_the_matrix<Eigen::ArrayXXf>(2, 3, 4, 5);
  check_failed_resizes_keep_the_matrix<Eigen::ArrayXf>(3, 1, 7, 1);
  check_failed_resizes_keep_the_matrix<Eigen::Matrix<std::int32_t, Eigen::Dynamic, 1>>(3, 1, 7, 1);
  check_failed_resizes_keep_the_matrix<Eigen::MatrixXd>(2, 3, 4, 5);
  check_failed_resizes_keep_the_matrix<Eigen::Array<std::complex<float>, Eigen::Dynamic, 1>>(3, 1, 7, 1);
}

}  // namespace
