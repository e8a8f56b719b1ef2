// What loading a pronunciation dictionary holds at its peak, by the shape of
// its word list: at most the stated multiple of the list's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "dict_test_archive.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/tests/allocation_counter.h"
#include "sorvik0/dict/dict.h"

namespace sonaro {
namespace {

TEST(DictCost, WordListCostsAStatedMultipleOfItsBytes) {
  constexpr size_t kBytes = size_t{4} << 20;
  struct row_t {
    const char* what;
    std::function<std::string(int)> line;
  };
  const row_t rows[] = {
      {"distinct words", [](int i) { return "w" + std::to_string(i) + " A\n"; }},
      {"one word", [](int) { return std::string("w A\n"); }},
      {"long transcriptions", [](int i) {
         std::string line = "w" + std::to_string(i);
         for (int k = 0; k < 30000; ++k) line += " A";
         return line + "\n";
       }},
  };
  for (const row_t& row : rows) {
    std::string dic;
    for (int i = 0; dic.size() < kBytes; ++i) dic += row.line(i);
    dict_test::pack("cost.zarc", {{"d.sym", "A\nB\n"}, {"d.dic", dic}});
    const std::int64_t held = testing::heap_bytes_held();
    testing::reset_heap_peak();
    {
      dict_t dict;
      dict.load("cost.zarc", "d.dic", "d.sym", false, 0);
    }
    const std::int64_t peak = testing::heap_peak_bytes(held);
    EXPECT_LE(peak, kDictionaryHeapPerByte * static_cast<std::int64_t>(dic.size())) << row.what << ": " << peak;
  }
}

}  // namespace
}  // namespace sonaro
