#pragma once
// Include this instead of <Eigen/Core> (the build refuses a file that includes
// Eigen first; see eigen_include_check.h).
//
// Eigen's dynamic storage frees its block before it allocates one of the new
// size, and keeps the freed pointer when that allocation throws: the matrix's
// destructor then frees the block a second time. The resizes of the storage
// kinds this project uses allocate first and swap, so a failed allocation
// leaves the matrix as it was.

#define SONARO_EIGEN_CHECKED_RESIZE 1

#include <complex>
#include <cstdint>

#include <Eigen/Core>

// Every element type the project's matrices and arrays hold.
#define SONARO_EIGEN_FOR_EACH_SCALAR(apply) \
  apply(float) apply(double) apply(std::int32_t) apply(std::complex<float>)

// A matrix of both sizes dynamic, in either storage order.
#define SONARO_EIGEN_CHECKED_MATRIX_RESIZE(T, order)                                                        \
  template <>                                                                                               \
  inline void DenseStorage<T, Dynamic, Dynamic, Dynamic, order>::resize(Index size, Index rows, Index cols) { \
    if (size != m_rows * m_cols) {                                                                          \
      DenseStorage fresh(size, rows, cols);                                                                 \
      swap(fresh);                                                                                          \
      return;                                                                                               \
    }                                                                                                       \
    m_rows = rows;                                                                                          \
    m_cols = cols;                                                                                          \
  }

// A row vector: one row, columns dynamic.
#define SONARO_EIGEN_CHECKED_ROW_RESIZE(T)                                                          \
  template <>                                                                                       \
  inline void DenseStorage<T, Dynamic, 1, Dynamic, RowMajor>::resize(Index size, Index rows, Index cols) { \
    if (size != m_cols) {                                                                           \
      DenseStorage fresh(size, rows, cols);                                                         \
      swap(fresh);                                                                                  \
      return;                                                                                       \
    }                                                                                               \
    m_cols = cols;                                                                                  \
  }

// A column vector: rows dynamic, one column.
#define SONARO_EIGEN_CHECKED_COLUMN_RESIZE(T)                                                        \
  template <>                                                                                        \
  inline void DenseStorage<T, Dynamic, Dynamic, 1, ColMajor>::resize(Index size, Index rows, Index cols) { \
    if (size != m_rows) {                                                                            \
      DenseStorage fresh(size, rows, cols);                                                          \
      swap(fresh);                                                                                   \
      return;                                                                                        \
    }                                                                                                \
    m_rows = rows;                                                                                   \
  }

#define SONARO_EIGEN_CHECKED_RESIZES(T)          \
  SONARO_EIGEN_CHECKED_MATRIX_RESIZE(T, ColMajor) \
  SONARO_EIGEN_CHECKED_MATRIX_RESIZE(T, RowMajor) \
  SONARO_EIGEN_CHECKED_ROW_RESIZE(T)              \
  SONARO_EIGEN_CHECKED_COLUMN_RESIZE(T)

namespace Eigen {
SONARO_EIGEN_FOR_EACH_SCALAR(SONARO_EIGEN_CHECKED_RESIZES)
}  // namespace Eigen

#undef SONARO_EIGEN_CHECKED_RESIZES
#undef SONARO_EIGEN_CHECKED_COLUMN_RESIZE
#undef SONARO_EIGEN_CHECKED_ROW_RESIZE
#undef SONARO_EIGEN_CHECKED_MATRIX_RESIZE
#undef SONARO_EIGEN_FOR_EACH_SCALAR
