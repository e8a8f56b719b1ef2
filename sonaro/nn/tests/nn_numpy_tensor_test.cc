// Tensor records are built inline (tensor_bytes in nn_test_support.h) so each
// case shows the bytes it feeds the reader.

#include "sonaro/nn/nn_numpy_tensor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

using nn_test::f4_record;
using nn_test::memory_reader_t;
using nn_test::tensor_bytes;
using rows_t = std::vector<std::vector<float>>;

TEST(NumpyTensor, ShapesGiveRowsAndColumns) {
  const struct {
    std::string shape;
    std::vector<float> values;
    int entries;
    rows_t rows;
  } cases[] = {
      {"(4,)", {1, 2, 3, 4}, 1, {{1, 2, 3, 4}}},
      {"(2, 3)", {1, 2, 3, 4, 5, 6}, 2, {{1, 2, 3}, {4, 5, 6}}},
      {"(1, 2)", {7, 8}, 2, {{7, 8}}},
      // Three entries: the whole record, shape[0] rows of the rest.
      {"(2, 1, 2)", {1, 2, 3, 4}, 3, {{1, 2}, {3, 4}}},
      {"(0,)", {}, 1, {{}}},
      {"(3, 0)", {}, 2, {{}, {}, {}}},
  };
  for (const auto& c : cases) {
    auto in = std::make_shared<memory_reader_t>(f4_record(c.shape, c.values));
    rows_t out = {{9}};
    EXPECT_EQ(read_numpy_tensor(in, out), c.entries) << c.shape;
    EXPECT_EQ(out, c.rows) << c.shape;
    EXPECT_TRUE(in->eof()) << c.shape;
  }
}

TEST(NumpyTensor, RecordOfThreeEntriesIsConsumedWholeSoTheNextOneReadsRight) {
  std::vector<float> cube(24);
  for (int i = 0; i < 24; ++i) cube[i] = static_cast<float>(i);
  auto in = std::make_shared<memory_reader_t>(f4_record("(2, 3, 4)", cube) + f4_record("(2,)", {-1, -2}));
  rows_t out;
  EXPECT_EQ(read_numpy_tensor(in, out), 3);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].size(), 12u);
  EXPECT_EQ(out[1][11], 23.0f);
  EXPECT_EQ(read_numpy_tensor(in, out), 1);
  EXPECT_EQ(out, (rows_t{{-1, -2}}));
}

TEST(NumpyTensor, WrongMagicAnswersMinusOneAfterTenBytes) {
  std::string record = f4_record("(2,)", {1, 2});
  record[3] = 'X';
  auto in = std::make_shared<memory_reader_t>(record);
  rows_t out = {{5}};
  EXPECT_EQ(read_numpy_tensor(in, out), -1);
  EXPECT_EQ(in->position(), 10u);
  EXPECT_EQ(out, (rows_t{{5}}));
}

TEST(NumpyTensor, MalformedRecordsAreLoadFailuresAndLeaveTheTargetUntouched) {
  const std::string good = f4_record("(2, 2)", {1, 2, 3, 4});
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"data cut short", good.substr(0, good.size() - 1)},
      {"shape larger than the bytes left", f4_record("(1000000, 1000000)", {1, 2})},
      // Rows of no values read nothing; they must still fit the file.
      {"empty rows beyond the file", f4_record("(2147483647, 0)", {})},
      {"data beyond the file", f4_record("(2, 1073741823)", {1, 2})},
      {"header cut short", good.substr(0, 6)},
      {"float64", tensor_bytes("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), }", {1, 2})},
      {"big-endian", tensor_bytes("{'descr': '>f4', 'fortran_order': False, 'shape': (1,), }", {1})},
      {"no dtype", tensor_bytes("{'fortran_order': False, 'shape': (1,), }", {1})},
      {"Fortran order", tensor_bytes("{'descr': '<f4', 'fortran_order': True, 'shape': (2, 2), }", {1, 2, 3, 4})},
      {"no shape", tensor_bytes("{'descr': '<f4', 'fortran_order': False, }", {1})},
      {"empty shape", f4_record("()", {1})},
      {"negative entry", f4_record("(-1, 2)", {1, 2})},
      {"empty header", std::string("\x93NUMPY\x01\x00\x00\x00\n", 11)},
  };
  for (const auto& c : cases) {
    auto in = std::make_shared<memory_reader_t>(c.bytes);
    rows_t out = {{5}};
    EXPECT_THROW(read_numpy_tensor(in, out), runtime_exception) << c.what;
    EXPECT_EQ(out, (rows_t{{5}})) << c.what;
  }
}

// The size bound must hold whatever the reader and wherever it stands.
TEST(NumpyTensor, EmptyRowsAreBoundedOnEveryReader) {
  std::string record = f4_record("(100000, 0)", {});
  record.pop_back();  // no final newline: the header's read reaches the end
  {
    std::ofstream("no_newline.npy", std::ios::binary) << record;
  }
  rows_t out;
  EXPECT_THROW(read_numpy_tensor(std::make_shared<if_t>("no_newline.npy"), out), runtime_exception);
  EXPECT_THROW(read_numpy_tensor(std::make_shared<memory_reader_t>(record), out), runtime_exception);

  // A reader that cannot tell its size gives no bound: refused, however small the shape.
  struct unsized_reader_t : memory_reader_t {
    using memory_reader_t::memory_reader_t;
    int64_t size() override { return -1; }
  };
  EXPECT_THROW(read_numpy_tensor(std::make_shared<unsized_reader_t>(f4_record("(2,)", {1, 2})), out),
               runtime_exception);
  EXPECT_TRUE(out.empty());
}

// Packs `record` as the member "t.numpy" and, unless `claimed` is 0, makes
// both its headers claim `claimed` uncompressed bytes; answers the archive's size.
size_t pack_member(const std::string& record, uint32_t claimed) {
  testing::write_file("member/t.numpy", record);
  EXPECT_EQ(testing::run_zarc({"pack", "member.zarc", "member/t.numpy"}), 0);
  std::string bytes = testing::read_whole_file("member.zarc");
  if (claimed != 0) {
    const auto patch = [&](const char* signature, size_t field) {
      const size_t at = bytes.find(std::string(signature, 4));
      ASSERT_NE(at, std::string::npos);
      for (int i = 0; i < 4; ++i) bytes[at + field + i] = static_cast<char>(claimed >> (8 * i));
    };
    patch("PK\x03\x04", 22);  // local header
    patch("PK\x01\x02", 24);  // directory entry
    testing::write_file("member.zarc", bytes);
  }
  return bytes.size();
}

// The directory entry may claim gigabytes for a member of a few bytes: rows
// of no values must still be bounded by what the member can really give.
TEST(NumpyTensor, EmptyRowsOfAnArchiveMemberAreBoundedByItsStoredBytes) {
  for (const std::string rows : {"100000000", "1000000000"}) {
    SCOPED_TRACE(rows);
    const std::string record = f4_record("(" + rows + ", 0)", {});
    for (const uint32_t claimed : {0u, 0xFFFFFFF0u}) {
      const size_t archive_bytes = pack_member(record, claimed);
      zarc_map_t archives;
      const iof_t in = archives.open_file("member.zarc", "t.numpy", member_kind_t::network);
      ASSERT_TRUE(in->is_open());
      // Deflate gives at most 1032 bytes a stored byte; an honest size stays as it is.
      ASSERT_LE(in->size(), static_cast<int64_t>(1032 * archive_bytes));
      if (claimed == 0) {
        EXPECT_EQ(in->size(), static_cast<int64_t>(record.size()));
      }
      rows_t out;
      try {
        read_numpy_tensor(in, out);
        ADD_FAILURE() << "read";
      } catch (const runtime_exception& e) {
        EXPECT_NE(std::string(e.what()).find("shape larger than its file"), std::string::npos) << e.what();
      }
      EXPECT_TRUE(out.empty());
    }
  }
  // The bound keeps what an honest record holds readable under a lying entry.
  pack_member(f4_record("(3, 0)", {}) + f4_record("(2,)", {1, 2}), 0xFFFFFFF0u);
  zarc_map_t archives;
  const iof_t in = archives.open_file("member.zarc", "t.numpy", member_kind_t::network);
  rows_t out;
  EXPECT_EQ(read_numpy_tensor(in, out), 2);
  EXPECT_EQ(out, (rows_t{{}, {}, {}}));
  EXPECT_EQ(read_numpy_tensor(in, out), 1);
  EXPECT_EQ(out, (rows_t{{1, 2}}));
}

TEST(NumpyTensor, ShapeTextThatIsNotANumberThrowsLikeStoi) {
  auto in = std::make_shared<memory_reader_t>(f4_record("(a, 2)", {1, 2}));
  rows_t out;
  EXPECT_THROW(read_numpy_tensor(in, out), std::invalid_argument);
}

// The conversion's own message would say only "stoi".
TEST(NumpyTensor, ShapeEntryRefusalsNameTheEntry) {
  const std::string header_text = "(99999999999999999999999, 2)";
  auto in = std::make_shared<memory_reader_t>(f4_record(header_text, {1, 2}));
  rows_t out = {{5}};
  try {
    read_numpy_tensor(in, out);
    FAIL() << "an entry beyond the int range was read";
  } catch (const std::out_of_range& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("numpy tensor: shape entry '99999999999999999999999' is out of the int range"),
              std::string::npos)
        << what;
    EXPECT_NE(what.find("'shape':(99999999999999999999999,2)"), std::string::npos) << what;
  }
  EXPECT_EQ(out, (rows_t{{5}}));
  // A control byte of the header is shown, not left to cut the message.
  in = std::make_shared<memory_reader_t>(f4_record(std::string("(x\0y, 2)", 8), {1, 2}));
  try {
    read_numpy_tensor(in, out);
    FAIL() << "an entry that is no number was read";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("shape entry 'x\\x00y' is not a number"), std::string::npos) << e.what();
  }
}

TEST(NumpyTensor, ReadsNumpyWrittenFiles) {
  // Written by numpy (tools/nn/make_nn_fixtures.py): 6 frames of 7 features.
  float_matrix_t m = nn_test::read_rows("linear_relu.input.npy");
  EXPECT_EQ(m.rows(), 6);
  EXPECT_EQ(m.cols(), 7);
}

}  // namespace
}  // namespace sonaro
