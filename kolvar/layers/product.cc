/*
 * Picks, at run time, the instruction-set build that carries out a matrix product. The processor
 * is probed once and the answer kept; an atomic override, set by tests, takes precedence over it.
 * The product entry point checks shapes and orientations first, because the kernels behind it
 * expect shapes already checked, then hands its arguments on unchanged.
 */
#include "kolvar/layers/product.h"

#include <atomic>
#include <stdexcept>

#include "kolvar/layers/product_kernels.h"

namespace tts::layers {
namespace {

// The compiler's probe also checks that the operating system saves the wide
// registers, so a build is never chosen whose instructions would fault.
ProductBuild probe_product_build() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return ProductBuild::kAvx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return ProductBuild::kAvx2;
  return ProductBuild::kBaseline;
}

constexpr int kNotForced = -1;
std::atomic<int> forced_product_build{kNotForced};

}  // namespace

ProductBuild best_product_build() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const ProductBuild best = probe_product_build();
  return best;
}

ProductBuild product_build() {
  const int forced = forced_product_build.load(std::memory_order_relaxed);
  return forced == kNotForced ? best_product_build() : static_cast<ProductBuild>(forced);
}

void force_product_build_for_tests(std::optional<ProductBuild> build) {
  // The enumerators ascend with the instruction sets, so a greater value means a build this
  // machine lacks.
  if (build && *build > best_product_build()) throw std::invalid_argument("This processor cannot run that build");
  forced_product_build.store(build ? static_cast<int>(*build) : kNotForced, std::memory_order_relaxed);
}

void multiply(MatrixView c, ConstMatrixView a, ConstMatrixView b, bool accumulate) {
  // For example, a [2 x 3] times b [3 x 4] needs c [2 x 4].
  if (a.op_cols() != b.op_rows() || c.rows != a.op_rows() || c.cols != b.op_cols()) {
    throw std::invalid_argument("Matrix product shapes do not agree");
  }
  if (a.transposed != b.transposed) throw std::invalid_argument("Matrix product operands must be transposed alike");
  switch (product_build()) {
    case ProductBuild::kAvx512: return avx512::multiply(c, a, b, accumulate);
    case ProductBuild::kAvx2: return avx2::multiply(c, a, b, accumulate);
    case ProductBuild::kBaseline: break;
  }
  sse2::multiply(c, a, b, accumulate);
}

}  // namespace tts::layers
