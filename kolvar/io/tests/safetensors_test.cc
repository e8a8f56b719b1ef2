// Safetensors files built byte by byte: an 8-byte little-endian header
// length, the JSON header, the data region.

#include <cstring>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kolvar/io/safetensors.h"
#include "kolvar/io/tts_exception.h"

namespace tts::io {
namespace {

// Leaving declared_length out writes the header's true size. UINT64_MAX marks it as not given, so
// that one value cannot itself be declared. The extra_bytes come after the floats and let a case
// have a data region that is not a whole number of floats.
std::vector<char> file(const std::string& header, const std::vector<float>& data = {}, size_t extra_bytes = 0,
                       uint64_t declared_length = UINT64_MAX) {
  const uint64_t n = declared_length == UINT64_MAX ? header.size() : declared_length;
  std::vector<char> bytes;
  // Shifting writes the lowest byte first whatever the host's byte order: a 2-byte header gives 02
  // followed by seven zero bytes.
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  bytes.insert(bytes.end(), header.begin(), header.end());
  const size_t at = bytes.size();
  // The filler first covers the room for the floats as well; the copy below overwrites that part,
  // so 0x7f remains only in the extra bytes.
  bytes.resize(at + data.size() * 4 + extra_bytes, '\x7f');
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(bytes.data() + at, data.data(), data.size() * 4);
  return bytes;
}

// Turns the outcome into text, so that success and failure can be compared in one table. Only
// TTSException is caught: an exception of another type escapes and fails the test, so a matching
// message also proves the type.
std::string error_of(const std::vector<char>& bytes) {
  try {
    load_safetensors(bytes.data(), bytes.size());
  } catch (const TTSException& e) {
    return e.what();
  }
  return "ok";
}

TEST(SafetensorsTest, ReadsTensorsInFileOrder) {
  // b is listed first although its data comes second, so the offsets and not the header order must
  // pick the bytes: a takes bytes 0 to 4, the 9, and b takes bytes 4 to 20, the four floats after
  // it.
  const auto bytes = file(R"({"b":{"dtype":"F32","shape":[2,2],"data_offsets":[4,20]},)"
                          R"("a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})",
                          {9, 1, 2, 3, 4});
  ParameterDict dict = load_safetensors(bytes.data(), bytes.size());
  EXPECT_EQ(dict.get("a").data, std::vector<float>{9});
  EXPECT_EQ(dict.get("b").data, (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ(dict.get("b").shape, (std::vector<int64_t>{2, 2}));
  // The get calls above marked both tensors as used; a tensor never asked for would make this
  // false.
  EXPECT_TRUE(dict.all_used());
}

TEST(SafetensorsTest, HeaderEdges) {
  const std::string ok = "ok", invalid = "Invalid model header.";
  const std::string dtype = "Invalid model header. Unsupported dtype.";
  const std::string cut = "Invalid model header: the file ends before the data its header describes.";
  // One header with the size of its data region and the exact outcome, either "ok" or the full
  // message. The region is all filler, because these cases check acceptance and not values.
  struct Case {
    const char* what;
    std::string header;
    size_t data_bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"empty object", "{}", 0, ok},
      {"padded with blanks", "{}      ", 0, ok},
      {"metadata of strings", R"({"__metadata__":{"format":"pt"}})", 0, ok},
      {"metadata of anything", R"({"__metadata__":[1,{"x":null}]})", 0, ok},
      {"scalar F32", R"({"s":{"dtype":"F32","shape":[],"data_offsets":[0,4]}})", 4, ok},
      {"integer scalar skipped", R"({"s":{"dtype":"I64","shape":[],"data_offsets":[0,8]}})", 8, ok},
      {"integer scalar skipped unchecked", R"({"s":{"dtype":"I64","shape":[],"data_offsets":[50,2]}})", 0, ok},
      {"integer vector", R"({"s":{"dtype":"I64","shape":[1],"data_offsets":[0,8]}})", 8, dtype},
      {"half vector", R"({"s":{"dtype":"F16","shape":[2],"data_offsets":[0,4]}})", 4, dtype},
      {"remainder dropped", R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[0,6]}})", 6, ok},
      {"end at region size", R"({"s":{"dtype":"F32","shape":[2],"data_offsets":[4,12]}})", 12, ok},
      {"end past region", R"({"s":{"dtype":"F32","shape":[2],"data_offsets":[5,13]}})", 12, cut},
      // Reversed by less than a float: the byte count (-3) / 4 alone would pass as 0.
      {"reversed offsets", R"({"s":{"dtype":"F32","shape":[0],"data_offsets":[8,5]}})", 12, invalid},
      {"negative begin", R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[-4,0]}})", 12, invalid},
      {"count mismatch", R"({"s":{"dtype":"F32","shape":[3],"data_offsets":[0,8]}})", 12, invalid},
      {"end beyond 32 bits", R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[4294967296,4294967300]}})", 12, invalid},
      {"three offsets", R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[0,4,8]}})", 12, invalid},
      {"one offset", R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[4]}})", 12, invalid},
      {"missing dtype", R"({"s":{"shape":[1],"data_offsets":[0,4]}})", 4, invalid},
      {"missing shape", R"({"s":{"dtype":"F32","data_offsets":[0,4]}})", 4, invalid},
      {"missing offsets", R"({"s":{"dtype":"F32","shape":[1]}})", 4, invalid},
      {"entry not an object", R"({"s":[1,2]})", 4, invalid},
      {"dtype not a string", R"({"s":{"dtype":1,"shape":[1],"data_offsets":[0,4]}})", 4, invalid},
      {"shape of strings", R"({"s":{"dtype":"F32","shape":["1"],"data_offsets":[0,4]}})", 4, invalid},
      {"shape of booleans", R"({"s":{"dtype":"F32","shape":[true],"data_offsets":[0,4]}})", 4, invalid},
      {"shape of floats", R"({"s":{"dtype":"F32","shape":[1e30],"data_offsets":[0,4]}})", 4, invalid},
      {"negative dimension", R"({"s":{"dtype":"F32","shape":[-1,-1],"data_offsets":[0,4]}})", 4, invalid},
      {"overflowing shape", R"({"s":{"dtype":"F32","shape":[4294967296,4294967296,4],"data_offsets":[0,0]}})", 4, invalid},
      {"huge unsigned dimension", R"({"s":{"dtype":"F32","shape":[18446744073709551615],"data_offsets":[0,4]}})", 4, invalid},
      {"header not an object", "[1,2]", 0, invalid},
      {"header not JSON", "{\"s\":", 0, invalid},
      {"empty header", "", 0, invalid},
      {"deep nesting", std::string(R"({"__metadata__":)") + std::string(5000, '[') + std::string(5000, ']') + "}", 0, invalid},
  };
  for (const Case& c : cases) {
    // The data vector stays empty and data_bytes goes in as extra bytes, which allows sizes such
    // as 6 that no number of floats gives. The label names the failing row.
    EXPECT_EQ(error_of(file(c.header, {}, c.data_bytes)), c.expected) << c.what;
  }
}

TEST(SafetensorsTest, EntryDetails) {
  {
    // The name ends in three underscores where the reserved key has two. Its empty shape describes
    // a scalar: the product of no dimensions is 1, so it needs one float, 4 bytes.
    const auto bytes = file(R"({"__metadata___":{"dtype":"F32","shape":[],"data_offsets":[0,4]}})", {2.5f});
    ParameterDict dict = load_safetensors(bytes.data(), bytes.size());
    const Tensor& t = dict.get("__metadata___");  // only the exact name is skipped
    EXPECT_TRUE(t.shape.empty());
    EXPECT_EQ(t.data, std::vector<float>{2.5f});
  }
  {
    // One float and two filler bytes make up the 6 bytes the offsets claim. 6 / 4 gives one whole
    // float, which agrees with the shape, and the filler must not reach the tensor.
    const auto bytes = file(R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[0,6]}})", {-1.0f}, 2);
    ParameterDict dict = load_safetensors(bytes.data(), bytes.size());
    EXPECT_EQ(dict.get("s").data, std::vector<float>{-1.0f});
  }
  {
    // Data at an odd offset: copied, never read in place.
    const auto bytes = file(R"({"s":{"dtype":"F32","shape":[1],"data_offsets":[1,5]}})", {0.0f, 0.0f});
    ParameterDict dict = load_safetensors(bytes.data(), bytes.size());
    // Bytes 1 to 5 straddle the two stored floats, so the check is on the count and not on a
    // value.
    EXPECT_EQ(dict.get("s").data.size(), 1u);
  }
}

// A file cut short, or one whose length field claims more than it holds,
// says so.
TEST(SafetensorsTest, LengthFieldIsCheckedAgainstTheFile) {
  const std::string header = "{}";
  const std::string cut_short = "Invalid model header: the file ends before the data its header describes.";
  // Fewer than 8 bytes cannot hold even the length field. A cut of 0 passes an empty buffer, which
  // must be refused before anything is read from it.
  for (size_t cut = 0; cut < 8; ++cut) {
    const auto bytes = file(header);
    EXPECT_EQ(error_of(std::vector<char>(bytes.begin(), bytes.begin() + cut)), cut_short) << cut;
  }
  // Claims one byte more than the 2-byte header that follows.
  EXPECT_EQ(error_of(file(header, {}, 0, 3)), cut_short);
  // Only the top bit is set, so the length would turn negative if it were taken as a signed 64-bit
  // number.
  EXPECT_EQ(error_of(file(header, {}, 0, uint64_t{1} << 63)), cut_short);
  // A length whose low 32 bits fit must not be taken for the short one.
  EXPECT_EQ(error_of(file(header, {}, 0, (uint64_t{1} << 32) + 2)), cut_short);
  // Adding the 8 bytes of the length field to this value wraps round to 6, which would look as if
  // it fitted in the file. It is also the largest length the helper can declare.
  EXPECT_EQ(error_of(file(header, {}, 0, UINT64_MAX - 1)), cut_short);
  // A real file cut anywhere in its data.
  const auto whole = file(R"({"a":{"dtype":"F32","shape":[3],"data_offsets":[0,12]}})", {1, 2, 3});
  // The last 12 bytes are the three floats. Keeping 0 to 11 of them leaves the header whole, so it
  // is the tensor's end offset of 12 that must be found to lie past the data.
  for (size_t keep = whole.size() - 12; keep < whole.size(); ++keep) {
    EXPECT_EQ(error_of(std::vector<char>(whole.begin(), whole.begin() + keep)), cut_short) << keep;
  }
}

}  // namespace
}  // namespace tts::io
