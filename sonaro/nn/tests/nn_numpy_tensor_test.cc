// Tensor records are built inline (tensor_bytes in nn_test_support.h) so each
// case shows the bytes it feeds the reader.

#include "sonaro/nn/nn_numpy_tensor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sonaro/core/exceptions.h"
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

TEST(NumpyTensor, ShapeTextThatIsNotANumberThrowsLikeStoi) {
  auto in = std::make_shared<memory_reader_t>(f4_record("(a, 2)", {1, 2}));
  rows_t out;
  EXPECT_THROW(read_numpy_tensor(in, out), std::invalid_argument);
}

TEST(NumpyTensor, ReadsNumpyWrittenFiles) {
  // Written by numpy (tools/nn/make_nn_fixtures.py): 6 frames of 7 features.
  float_matrix_t m = nn_test::read_rows("linear_relu.input.npy");
  EXPECT_EQ(m.rows(), 6);
  EXPECT_EQ(m.cols(), 7);
}

}  // namespace
}  // namespace sonaro
