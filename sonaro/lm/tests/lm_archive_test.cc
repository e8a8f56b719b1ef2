// Model files read from a model archive (packed by the zarc tool), the way
// the components read them.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/lm/bpe_dict.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using lm_test::data_path;

// Every test starts with model.zarc packed anew in the working directory. The member names differ
// from the source file names, so a lookup has to go by the name given at packing.
class LmArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::run_zarc({"pack", "model.zarc", "small.lm.bin=" + data_path("lm_small.f16.lm.bin"),
                                 "small.arpa.bin=" + data_path("lm_small.arpa.bin"),
                                 "rand.bpe=" + data_path("bpe_rand_2.bpe")}),
              0);
  }
};

// Loads one model twice, from an archive member and from the plain file, and scores every word
// after every last word in both, with word 1 held as the word before it.
template <typename M>
void expect_same_scores(const std::string& member, const std::string& plain) {
  zarc_map_t registry;
  M from_archive, from_file;
  ASSERT_TRUE(from_archive.load_binary(registry.open_file("model.zarc", member, member_kind_t::language_model)));
  ASSERT_TRUE(from_file.load_binary(std::make_shared<if_t>(data_path(plain))));
  ASSERT_EQ(from_archive.vocab_size(), from_file.vocab_size());
  for (int c0 = 0; c0 < from_file.vocab_size(); ++c0) {
    for (int w = 0; w < from_file.vocab_size(); ++w) {
      int o1 = 0, o2 = 0;
      lm_context_t n1, n2;
      const float a = from_archive.score({c0, 1}, w, n1, o1);
      const float b = from_file.score({c0, 1}, w, n2, o2);
      // Bits are compared, not floats, so that 0.0 against -0.0 counts as a difference.
      ASSERT_EQ(std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b));
      ASSERT_EQ(o1, o2);
    }
  }
}

TEST_F(LmArchive, BinaryModelsLoadFromArchiveMembers) {
  expect_same_scores<multi_arpa_t>("small.lm.bin", "lm_small.f16.lm.bin");
  expect_same_scores<fixed_arpa_t>("small.arpa.bin", "lm_small.arpa.bin");
  zarc_map_t registry;
  multi_arpa_t lm;
  // A missing member has to end as a failed load, not as an exception.
  EXPECT_FALSE(lm.load_binary(registry.open_file("model.zarc", "absent.lm.bin", member_kind_t::language_model)));
}

TEST_F(LmArchive, BpeDictionaryFromArchive) {
  bpe_dict_t dict("model.zarc", "rand.bpe", nullptr, 0.0f);
  bpe_dict_t plain(std::make_shared<if_t>(data_path("bpe_rand_2.bpe")), "rand.bpe", nullptr, 0.0f);
  EXPECT_EQ(dict.vocab_size(), plain.vocab_size());
  // The text mixes one-byte and two-byte UTF-8 letters; equal results show more than equal
  // vocabulary sizes do.
  EXPECT_EQ(dict.encode_text("abc деж", nullptr, 1), plain.encode_text("abc деж", nullptr, 1));
  // Here a missing member is reported by throwing from the constructor, and the message gives the
  // member name without the archive's.
  try {
    bpe_dict_t missing("model.zarc", "none.bpe", nullptr, 0.0f);
    FAIL() << "built";
  } catch (const model_not_found_exception& e) {
    EXPECT_STREQ(e.what(), "BPE DICT: Dict file not found: none.bpe");
  }
}

}  // namespace
}  // namespace sonaro
