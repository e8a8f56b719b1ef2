// Binary language-model files: the writers must produce the bytes that
// tools/lm/make_lm_fixtures.py computes from the format alone, the readers
// must reproduce every score, and damaged files must be refused.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "sonaro/lm/lm_binary_format.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_half.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "support/lm_test_components.h"
#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using lm_test::data_path;
using lm_test::open_reader;
using lm_test::read_bytes;
using lm_test::reader_over;

// Each name stands for four files in the test data: the ".arpa" text and one reference file per
// entry of kFormats. A new name needs all four.
const char* const kBinaryModels[] = {"lm_small", "lm_tabs", "lm_crlf"};

// Pairs a reference file's suffix with the number that both picks the model class in make_model
// and is passed to save_binary.
struct format_t {
  const char* suffix;
  int float_format;  // 0: ".arpa.bin"
};
const format_t kFormats[] = {{".f32.lm.bin", 32}, {".f16.lm.bin", 16}, {".arpa.bin", 0}};

// Only 0 selects the fixed-record model. Any other value gives multi_arpa_t, whatever the number,
// so a caller that only loads may pass 32 for a 16-bit file too.
std::unique_ptr<lm_base_t> make_model(int float_format) {
  if (float_format == 0) return std::make_unique<fixed_arpa_t>();
  return std::make_unique<multi_arpa_t>();
}

// Score of every word and the sentence end after every context, as bits.
std::vector<uint32_t> grid(const lm_base_t& lm) {
  // Each query adds two entries: the score bits at an even index, the order and next context at
  // the odd index after it. A model of 12 words gives 12 * 12 * 13 * 2 = 3744 entries.
  std::vector<uint32_t> out;
  const int n = lm.vocab_size();
  for (int c0 = 0; c0 < n; ++c0) {
    for (int c1 = 0; c1 < n; ++c1) {
      // -1 stands for the sentence end, which has its own call and leaves next as it was
      // constructed.
      for (int w = -1; w < n; ++w) {
        int order = 0;
        lm_context_t next;
        const float p = w < 0 ? lm.end_score({c0, c1}, order) : lm.score({c0, c1}, w, next, order);
        out.push_back(std::bit_cast<uint32_t>(p));
        // Folds order and next context into one number, so that a wrong back-off shows even where
        // the score agrees. Order 2 with next {5, 3} gives 2000006 + 5045 + 3 = 2005054; small ids
        // keep different triples apart.
        out.push_back(static_cast<uint32_t>(order * 1000003 + next.last * 1009 + next.prev));
      }
    }
  }
  return out;
}

TEST(LmBinaryFile, WritersProduceTheReferenceBytes) {
  for (const char* name : kBinaryModels) {
    for (const auto& f : kFormats) {
      SCOPED_TRACE(std::string(name) + f.suffix);
      auto lm = make_model(f.float_format);
      ASSERT_TRUE(lm->load_arpa(data_path(std::string(name) + ".arpa")));
      // The output name is the same for all formats, so the float format argument alone tells the
      // writer which one to produce.
      ASSERT_TRUE(lm->save_binary("out.bin", f.float_format));
      EXPECT_EQ(read_bytes("out.bin"), read_bytes(data_path(std::string(name) + f.suffix)));
    }
  }
}

TEST(LmBinaryFile, LoadThenSaveReproducesTheFileAndEveryScore) {
  for (const char* name : kBinaryModels) {
    for (const auto& f : kFormats) {
      SCOPED_TRACE(std::string(name) + f.suffix);
      const std::string path = data_path(std::string(name) + f.suffix);
      auto from_bin = make_model(f.float_format);
      ASSERT_TRUE(from_bin->load_binary(open_reader(path)));
      ASSERT_TRUE(from_bin->save_binary("again.bin", f.float_format));
      EXPECT_EQ(read_bytes("again.bin"), read_bytes(path));
      // Scores read from binary16 records are rounded and need not equal those of the text;
      // HalfFormatScoresAreTheRoundedFloatScores compares them after rounding.
      if (f.float_format != 16) {
        auto from_text = make_model(f.float_format);
        ASSERT_TRUE(from_text->load_arpa(data_path(std::string(name) + ".arpa")));
        EXPECT_EQ(grid(*from_bin), grid(*from_text));
      }
    }
  }
}

TEST(LmBinaryFile, HalfFormatScoresAreTheRoundedFloatScores) {
  multi_arpa_t text, half;
  ASSERT_TRUE(text.load_arpa(data_path("lm_tabs.arpa")));
  ASSERT_TRUE(half.load_binary(open_reader(data_path("lm_tabs.f16.lm.bin"))));
  const auto a = grid(text), b = grid(half);
  ASSERT_EQ(a.size(), b.size());
  // Steps over the pairs laid down by grid: entry i is a score, to be equal after one rounding to
  // binary16, and entry i + 1 is the order and context, which rounding must not change.
  for (size_t i = 0; i < a.size(); i += 2) {
    const float rounded = lm_half::half_to_float(lm_half::float_to_half(std::bit_cast<float>(a[i])));
    ASSERT_EQ(std::bit_cast<uint32_t>(rounded), b[i]) << i;
    ASSERT_EQ(a[i + 1], b[i + 1]) << i;
  }
  // Both values fit binary16 exactly, so they must come back without any rounding.
  EXPECT_EQ(lm_half::half_to_float(lm_half::float_to_half(-7.0f)), -7.0f);
  EXPECT_EQ(lm_half::half_to_float(lm_half::float_to_half(-2.0f)), -2.0f);
}

// Changes the first occurrence only. A missing pattern is reported here, because the unchanged
// bytes would still load and a test of an accepted variant would pass without testing anything.
std::string replace_once(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(LmBinaryFile, HeaderVariantsThatLoad) {
  const std::string f32 = read_bytes(data_path("lm_small.f32.lm.bin"));
  const std::string f16 = read_bytes(data_path("lm_small.f16.lm.bin"));
  multi_arpa_t ref;
  ASSERT_TRUE(ref.load_binary(open_reader(data_path("lm_small.f32.lm.bin"))));
  multi_arpa_t ref16;
  ASSERT_TRUE(ref16.load_binary(open_reader(data_path("lm_small.f16.lm.bin"))));
  struct case_t {
    const char* what;
    std::string bytes;
    const lm_base_t* same_as;
  };
  // Without a float format line the records are read as 32-bit floats. Format 8 keeps the two-byte
  // records of the 16-bit file, hence the comparison with ref16.
  const case_t cases[] = {
      {"other header year", replace_once(f32, kLmBinaryHeader, "#Vantor LM 2019"), &ref},
      {"no float format line", replace_once(f32, "float_format: 32\n", ""), &ref},
      {"float format 8 is two-byte", replace_once(f16, "float_format: 16\n", "float_format: 8\n"), &ref16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    multi_arpa_t lm;
    ASSERT_TRUE(lm.load_binary(reader_over(c.bytes)));
    EXPECT_EQ(grid(lm), grid(*c.same_as));
  }
  // The fixed-record reader also accepts a first line without the word "LM".
  fixed_arpa_t fixed;
  EXPECT_TRUE(fixed.load_binary(
      reader_over(replace_once(read_bytes(data_path("lm_small.arpa.bin")), kLmBinaryHeader, "#Vantor 2019"))));
}

TEST(LmBinaryFile, EveryTruncationIsRefused) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.suffix);
    const std::string bytes = read_bytes(data_path(std::string("lm_crlf") + f.suffix));
    // Stops before the size that lacks just the last byte: of 100 bytes, the lengths 0 to 98 must
    // fail here, and 99 is tried below.
    for (size_t size = 0; size + 1 < bytes.size(); ++size) {
      auto lm = make_model(f.float_format);
      ASSERT_FALSE(lm->load_binary(reader_over(bytes.substr(0, size)))) << "kept " << size << " bytes";
      // A refused load must leave no words behind, even when the cut comes after the complete word
      // list.
      ASSERT_EQ(lm->vocab_size(), 0);
    }
    // Only the final line feed may go: the "end" line is still complete.
    auto lm = make_model(f.float_format);
    EXPECT_TRUE(lm->load_binary(reader_over(bytes.substr(0, bytes.size() - 1))));
  }
}

// Works on its own copy, so one source string serves many cases. The value is written in host byte
// order, which matches the files on a little-endian machine; at + 4 must not pass the end.
std::string patch_int32(std::string bytes, size_t at, int32_t value) {
  std::memcpy(bytes.data() + at, &value, 4);
  return bytes;
}

TEST(LmBinaryFile, InconsistentFilesAreRefused) {
  const std::string f32 = read_bytes(data_path("lm_small.f32.lm.bin"));
  const std::string fixed = read_bytes(data_path("lm_small.arpa.bin"));
  // lm_small: 12 words, 41 trigram records, index of fixed_arpa after the words.
  const size_t trigram_count_at = f32.find("\n\n41\n");
  ASSERT_NE(trigram_count_at, std::string::npos);
  // The pattern is 5 bytes long, so this is the first byte after the count line, where the 16-byte
  // trigram records begin.
  const size_t first_trigram = trigram_count_at + 5;
  std::string swapped = f32;  // first and last trigram change places: out of bucket order
  // Record 0 changes places with record 40, the last of 41. The sizes and counts stay right, so
  // only the order of the records is wrong.
  std::swap_ranges(swapped.begin() + first_trigram, swapped.begin() + first_trigram + 16,
                   swapped.begin() + first_trigram + 40 * 16);
  // The int32 index follows the last word directly, with no blank line between them.
  const size_t index_at = fixed.find("w08\n") + 4;
  const size_t header_end = fixed.find('\n', 0) + 1;
  const std::string counts_line = fixed.substr(header_end, fixed.find('\n', header_end) - header_end);
  // The last number of the count line is the number of index entries, needed to find the last of
  // them at 4 bytes each.
  const int entries = std::stoi(counts_line.substr(counts_line.rfind(' ') + 1));
  const size_t last_entry_at = index_at + 4 * static_cast<size_t>(entries - 1);
  // Raises the record count and the last index entry together, so that the two still agree and the
  // refusal cannot rest on a mismatch between them. The entry's offset moves because "71" becomes
  // a ten-digit number.
  const std::string huge_records =
      patch_int32(replace_once(fixed, counts_line, "lm_arpa: 12 16 2000000000 " + std::to_string(entries)),
                  last_entry_at + 10 - 2, 2000000000);  // the count line grew by 8 digits
  struct case_t {
    const char* what;
    std::string bytes;
    bool fixed;
  };
  // The word count cases shift where the word list ends: with 13 the blank separator line falls
  // inside the list, with 11 the twelfth word stands where the separator belongs.
  const case_t cases[] = {
      {"huge trigram count", replace_once(f32, "\n\n41\n", "\n\n2000000000\n"), false},
      {"negative trigram count", replace_once(f32, "\n\n41\n", "\n\n-41\n"), false},
      {"too many words", replace_once(f32, "lm_arpa: 12\n", "lm_arpa: 13\n"), false},
      {"too few words", replace_once(f32, "lm_arpa: 12\n", "lm_arpa: 11\n"), false},
      {"negative words", replace_once(f32, "lm_arpa: 12\n", "lm_arpa: -1\n"), false},
      {"huge word count", replace_once(f32, "lm_arpa: 12\n", "lm_arpa: 2000000000\n"), false},
      {"word listed twice", replace_once(f32, "w01\n", "w00\n"), false},
      {"records out of bucket order", swapped, false},
      {"end line", replace_once(f32, "\nend\n", "\nenx\n"), false},
      {"no lm_arpa line", replace_once(f32, "lm_arpa: 12\n", "lm_arpx: 12\n"), false},
      {"no header", replace_once(f32, "#Vantor", "#Vanton"), false},
      {"fixed: index beyond table", patch_int32(fixed, index_at, 1000), true},
      {"fixed: last index entry", patch_int32(fixed, last_entry_at, 70), true},
      {"fixed: huge records", huge_records, true},
      {"fixed: one-entry index", replace_once(fixed, counts_line, "lm_arpa: 12 16 71 1"), true},
      {"fixed: end line", replace_once(fixed, "\nend\n", "\nenx\n"), true},
      {"fixed: four header tokens", replace_once(fixed, counts_line, "lm_arpa: 12 16 71"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<lm_base_t> lm = c.fixed ? make_model(0) : make_model(32);
    EXPECT_FALSE(lm->load_binary(reader_over(c.bytes)));
    EXPECT_EQ(lm->vocab_size(), 0);
  }
  // A word count that is no number at all throws instead of returning false, unlike the negative
  // and oversized counts above; the model must be empty in this case too.
  multi_arpa_t lm;
  EXPECT_THROW(lm.load_binary(reader_over(replace_once(f32, "lm_arpa: 12\n", "lm_arpa: many\n"))), std::invalid_argument);
  EXPECT_EQ(lm.vocab_size(), 0);
}

// A ".lm.bin" of the three special words and one bigram {w, v}, float32 or
// binary16 records, written from the format description.
std::string one_bigram_lm_bin(int32_t w, int32_t v, int float_format) {
  // The sections run from the highest order down: no trigrams, one bigram, then three unigrams,
  // each with its count on a line before the records.
  std::string out = std::string(kLmBinaryHeader) + "\nfloat_format: " + std::to_string(float_format) +
                    "\nlm_arpa: 3\n<unk>\n<s>\n</s>\n\n0\n\n1\n";
  const auto put = [&out](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
  // Writes the probability in the width of the chosen record, which makes the bigram 12 bytes long
  // for format 32 and 10 for format 16, without padding.
  const auto put_prob = [&](float p) {
    if (float_format == 32) {
      put(&p, 4);
    } else {
      const uint16_t h = lm_half::float_to_half(p);
      put(&h, 2);
    }
  };
  // The scored word goes first and its history second, as in the ids array of the records.
  put(&w, 4);
  put(&v, 4);
  put_prob(-0.5f);
  out += "\n3\n";
  for (int32_t id = 0; id < 3; ++id) {
    put(&id, 4);
    put_prob(-1.0f);
  }
  return out + "\nend\n";
}

TEST(LmBinaryFile, RecordIdsOutsideTheVocabularyAreRefused) {
  for (const int format : {32, 16}) {
    // Shows first that the file loads with ids in range, so that the refusals below come from the
    // changed ids and not from a mistake in the builder.
    multi_arpa_t lm;  // the hand-written file is a valid model
    ASSERT_TRUE(lm.load_binary(reader_over(one_bigram_lm_bin(2, 1, format)))) << format;
    int order = 0;
    lm_context_t next;
    // After word 1 the bigram's -0.5 must win over the unigram's -1.0. Both are exact in binary16,
    // so one expected value serves both formats.
    EXPECT_EQ(lm.score({1, kLmNoWord}, 2, next, order), -0.5f);
    EXPECT_EQ(order, 2);
  }
  const std::string f32 = read_bytes(data_path("lm_small.f32.lm.bin"));
  const std::string fixed = read_bytes(data_path("lm_small.arpa.bin"));
  // lm_small: 12 words; the unigram records end just before "\nend\n", the
  // fixed records (16 bytes each) too.
  const size_t last_unigram = f32.size() - 5 - 8;
  const size_t last_record = fixed.size() - 5 - 16;
  struct case_t {
    const char* what;
    std::string bytes;
    bool fixed;
  };
  // With 12 words the valid ids are 0 to 11, so 12 is the first one outside. Adding 8 to a fixed
  // record's offset reaches ids[2], the oldest history word.
  const case_t cases[] = {
      {"bigram word one past the words", one_bigram_lm_bin(3, 1, 32), false},
      {"bigram history negative", one_bigram_lm_bin(2, -1, 32), false},
      {"binary16 bigram word far beyond", one_bigram_lm_bin(1 << 20, 1, 16), false},
      {"unigram id past the words", patch_int32(f32, last_unigram, 12), false},
      {"fixed: record word past the words", patch_int32(fixed, last_record, 12), true},
      {"fixed: record history negative", patch_int32(fixed, last_record + 8, -3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to exist before the load so that it sees the messages logged during it.
    lm_test::log_recorder_t log;
    // 32 only selects the class here; the binary16 case is still read as such, since the file's
    // own float format line sets the record width.
    std::unique_ptr<lm_base_t> lm = c.fixed ? make_model(0) : make_model(32);
    EXPECT_FALSE(lm->load_binary(reader_over(c.bytes)));
    EXPECT_EQ(lm->vocab_size(), 0);
    // Ties the refusal to the id check; a load failing for another reason would not log this text.
    EXPECT_TRUE(log.has_containing(LOG_ERROR, "names a word beyond the ")) << "no error naming the record";
  }
}

TEST(LmBinaryFile, WritersReportFilesTheyCouldNotWrite) {
  multi_arpa_t multi;
  fixed_arpa_t fixed;
  ASSERT_TRUE(multi.load_arpa(data_path("lm_small.arpa")));
  ASSERT_TRUE(fixed.load_arpa(data_path("lm_small.arpa")));
  EXPECT_FALSE(multi.save_binary("no-such-dir/x.lm.bin", 32));
  EXPECT_FALSE(fixed.save_binary("no-such-dir/x.arpa.bin", 32));
  // Opening /dev/full succeeds but writing to it fails for lack of space, so the writers must
  // check the result of their output and not only that the file opened. Systems without the device
  // skip this part.
  if (std::ifstream("/dev/full").good()) {
    EXPECT_FALSE(multi.save_binary("/dev/full", 16));
    EXPECT_FALSE(fixed.save_binary("/dev/full", 32));
  }
}

TEST(LmHalf, MatchesNumpyFloat16) {
  // tools/lm/make_half_fixture.py: {float bits, half bits} pairs, float -> half
  // cases, a marker, then half -> float cases.
  const std::string bytes = read_bytes(data_path("half_pairs.bin"));
  ASSERT_EQ(bytes.size() % 6, 0u);
  // Turns true at the marker; from then on each pair is checked from half to float.
  bool to_float = false;
  int checked = 0;
  for (size_t at = 0; at < bytes.size(); at += 6) {
    uint32_t f;
    uint16_t h;
    std::memcpy(&f, bytes.data() + at, 4);
    std::memcpy(&h, bytes.data() + at + 4, 2);
    // The marker has all bits set in both fields and is not counted as a case.
    if (f == 0xFFFFFFFFu && h == 0xFFFF) {
      to_float = true;
      continue;
    }
    if (to_float) {
      ASSERT_EQ(std::bit_cast<uint32_t>(lm_half::half_to_float(h)), f) << std::hex << h;
    } else {
      ASSERT_EQ(lm_half::float_to_half(std::bit_cast<float>(f)), h) << std::hex << f;
    }
    ++checked;
  }
  // Keeps an empty or cut fixture from passing, since zero bytes would satisfy the size check
  // above.
  EXPECT_GT(checked, 8000);
  for (uint32_t h = 0; h < 0x10000; ++h) {  // every non-NaN half survives the round trip
    // All exponent bits set with a nonzero fraction means NaN. Those 2046 patterns are left out of
    // the round trip because a NaN's payload is not kept; the infinities 0x7C00 and 0xFC00 stay
    // in.
    if ((h & 0x7C00u) == 0x7C00u && (h & 0x3FFu)) {
      EXPECT_TRUE(std::isnan(lm_half::half_to_float(static_cast<uint16_t>(h))));
      continue;
    }
    ASSERT_EQ(lm_half::float_to_half(lm_half::half_to_float(static_cast<uint16_t>(h))), h);
  }
  // Any payload or signalling form is reduced to one quiet NaN and only the sign survives: 0x7E00
  // with the sign bit 0x8000 gives 0xFE00.
  EXPECT_EQ(lm_half::float_to_half(std::numeric_limits<float>::quiet_NaN()), 0x7E00);
  EXPECT_EQ(lm_half::float_to_half(-std::numeric_limits<float>::signaling_NaN()), 0xFE00);
  EXPECT_TRUE(std::isnan(lm_half::half_to_float(0x7E00)));
}

}  // namespace
}  // namespace sonaro
