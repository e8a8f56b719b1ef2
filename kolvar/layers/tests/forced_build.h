#pragma once

// Running a test body under each instruction-set build this machine can run.

#include <string>
#include <vector>

#include "kolvar/layers/product.h"

namespace tts::layers::testing {

inline std::vector<ProductBuild> runnable_builds() {
  std::vector<ProductBuild> builds;
  for (ProductBuild b : {ProductBuild::kBaseline, ProductBuild::kAvx2, ProductBuild::kAvx512}) {
    if (b <= best_product_build()) builds.push_back(b);
  }
  return builds;
}

inline std::string build_name(ProductBuild b) {
  switch (b) {
    case ProductBuild::kAvx512: return "avx512";
    case ProductBuild::kAvx2: return "avx2";
    case ProductBuild::kBaseline: break;
  }
  return "baseline";
}

// The build forced for the scope of one pass.
class ForcedBuild {
 public:
  explicit ForcedBuild(ProductBuild build) { force_product_build_for_tests(build); }
  ~ForcedBuild() { force_product_build_for_tests(std::nullopt); }
  ForcedBuild(const ForcedBuild&) = delete;
  ForcedBuild& operator=(const ForcedBuild&) = delete;
};

}  // namespace tts::layers::testing
