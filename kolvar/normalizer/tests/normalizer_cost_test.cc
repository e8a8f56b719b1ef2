// What a sentence costs through the bundled voice's grammars
// (models/numbers-ru-voice/normalizer): the heap it takes at its peak grows
// with its bytes and no faster, within what its bound on work allows (256
// states and arcs a byte, each held in well under 64 bytes).

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/normalizer/normalizer.h"
#include "sonaro/core/tests/allocation_counter.h"

namespace tts::normalizer {
namespace {

const std::string kVoice = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice";

// Peak heap bytes above what was held before, per byte of `text`.
double peak_per_byte(const Normalizer& normalizer, const std::string& text) {
  const std::int64_t held = sonaro::testing::heap_bytes_held();
  sonaro::testing::reset_heap_peak();
  const std::string spoken = normalizer.normalize(text);
  EXPECT_FALSE(spoken.empty());
  return static_cast<double>(sonaro::testing::heap_peak_bytes(held)) / static_cast<double>(text.size());
}

TEST(NormalizerCostTest, PeakHeapGrowsWithTheSentence) {
  Normalizer normalizer;
  normalizer.load(io::DirectoryModelReader(kVoice), "normalizer");
  struct row_t { const char* what; std::string unit; };
  const row_t rows[] = {
      {"digits", "9"},
      {"numbers", "12 "},
      {"words", "abc "},
  };
  for (const row_t& row : rows) {
    std::string small, large;
    while (small.size() < 2000) small += row.unit;
    while (large.size() < 8000) large += row.unit;
    const double at_small = peak_per_byte(normalizer, small);
    const double at_large = peak_per_byte(normalizer, large);
    EXPECT_LT(at_large, 1.1 * at_small) << row.what;
    EXPECT_LT(at_large, 256.0 * 64.0) << row.what;
  }
}

}  // namespace
}  // namespace tts::normalizer
