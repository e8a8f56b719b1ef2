#include "kolvar/layers/product.h"

#include <stdexcept>

#include "kolvar/layers/product_kernels.h"
#include "sonaro/core/cpu_info.h"

namespace tts::layers {

void multiply(MatrixView c, ConstMatrixView a, ConstMatrixView b, bool accumulate) {
  if (a.op_cols() != b.op_rows() || c.rows != a.op_rows() || c.cols != b.op_cols()) {
    throw std::invalid_argument("Matrix product shapes do not agree");
  }
  // Every build costs build time; processors with AVX but no AVX2 are rare
  // enough to run the baseline one.
  if (sonaro::cpu_info_t::instance().instruction_set() >= sonaro::ISA_AVX2) {
    avx2::multiply(c, a, b, accumulate);
  } else {
    sse2::multiply(c, a, b, accumulate);
  }
}

}  // namespace tts::layers
