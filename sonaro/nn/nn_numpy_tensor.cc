/*
 * Reads one NumPy array record from a stream into rows of floats. The fixed prefix is checked
 * first, then the header line is parsed into a row count and a row width, these are compared with
 * the file's size, and only then are the values read row by row. The steps must keep this order
 * because each one consumes the stream from where the previous one stopped.
 */
#include "sonaro/nn/nn_numpy_tensor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr int64_t kChunkValues = 16384;  // one read per 64 KiB

[[noreturn]] void fail(const std::string& what, const std::string& header) {
  throw runtime_exception("numpy tensor: " + what + " (header '" + visible_text(header) + "')");
}

// The text of `key` in the blank-free header, up to the first `end` after it.
bool header_field(const std::string& header, const std::string& key, char end, std::string& value) {
  const size_t at = header.find(key);
  // value is left alone when the key is absent.
  if (at == std::string::npos) return false;
  const size_t from = at + key.size();
  const size_t stop = header.find(end, from);
  value = header.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
  return true;
}

// A shape entry as std::stoi reads it; its failures keep their kinds and
// name the entry and the header.
int64_t shape_entry(const std::string& text, const std::string& header) {
  const auto where = [&](const char* why) {
    return "numpy tensor: shape entry '" + visible_text(text) + "' " + why + " (header '" + visible_text(header) + "')";
  };
  int value = 0;
  try {
    value = std::stoi(text);
  } catch (const std::out_of_range&) {
    throw std::out_of_range(where("is out of the int range"));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(where("is not a number"));
  }
  if (value < 0) fail("negative shape entry", header);
  return value;
}

struct tensor_shape_t {
  int entries = 0;
  int64_t rows = 0;
  int64_t cols = 0;
};

tensor_shape_t parse_header(std::string header) {
  // With the blanks gone, the keys below match however the header was spaced or padded.
  header.erase(std::remove(header.begin(), header.end(), ' '), header.end());
  if (header.size() < 2) fail("empty header", header);
  // Drops the first and last characters, the braces around the dictionary.
  header = header.substr(1, header.size() - 2);

  std::string descr, fortran, shape_text;
  // Bytes are later copied straight into floats and taken row after row, so another element type,
  // byte order or Fortran layout would yield wrong values.
  if (!header_field(header, "'descr':'", '\'', descr) || descr != "<f4")
    fail("data type is not little-endian float32", header);
  if (!header_field(header, "'fortran_order':", ',', fortran) || fortran != "False")
    fail("data is not in C order", header);
  if (!header_field(header, "'shape':(", ')', shape_text)) fail("no shape", header);

  const std::vector<std::string> entries = split_string(shape_text, ",");
  if (entries.empty()) fail("shape has no entries", header);
  tensor_shape_t shape;
  shape.entries = static_cast<int>(entries.size());
  std::vector<int64_t> dims;
  for (const std::string& e : entries) dims.push_back(shape_entry(e, header));
  // One dimension becomes a single row, and further dimensions are flattened into the columns:
  // (5,) gives 1 x 5, while (2,3,4) gives 2 rows of 12.
  shape.rows = dims.size() == 1 ? 1 : dims[0];
  shape.cols = dims.size() == 1 ? dims[0] : 1;
  for (size_t i = 1; i < dims.size(); ++i) {
    // Dividing first avoids overflow in the product, and the limit of INT64_MAX / 4 also keeps the
    // byte count of a row in range. A zero entry skips the division and makes the width 0.
    if (dims[i] != 0 && shape.cols > INT64_MAX / 4 / dims[i]) fail("shape too large", header);
    shape.cols *= dims[i];
  }
  return shape;
}

// One row, read in chunks so that a shape larger than the stream fails on the
// short read instead of allocating for it first.
void read_row(if_t& in, int64_t cols, std::vector<float>& row) {
  row.clear();
  while (static_cast<int64_t>(row.size()) < cols) {
    const int64_t have = static_cast<int64_t>(row.size());
    // A row of 40000 values arrives as 16384, 16384 and 7232.
    const int64_t n = std::min(kChunkValues, cols - have);
    row.resize(have + n);
    const int64_t bytes = n * static_cast<int64_t>(sizeof(float));
    if (in.read(reinterpret_cast<char*>(row.data() + have), bytes) != bytes)
      throw runtime_exception("numpy tensor: data truncated (" + std::to_string(cols) + " values a row)");
  }
}

}  // namespace

int read_numpy_tensor(iof_t in, std::vector<std::vector<float>>& out) {
  // Ten bytes cover the magic string, the two version bytes and a two-byte header length. The
  // length is not used, since the header is read up to its newline.
  char magic[10];
  if (in->read(magic, sizeof magic) != static_cast<int64_t>(sizeof magic))
    throw runtime_exception("numpy tensor: record truncated before its header");
  // -1 tells the caller that this is no NumPy record; the ten bytes are already consumed and out
  // is unchanged.
  if (std::memcmp(magic + 1, "NUMPY", 5) != 0) return -1;
  std::string header;
  in->getline(header, '\n');
  const tensor_shape_t shape = parse_header(header);
  // Empty rows read no bytes, so only the file's size bounds their count.
  const int64_t file_bytes = in->size();
  if (file_bytes < 0) fail("the size of its file is unknown", header);
  // Division again stands in for a product that could overflow. With 100 file bytes and 12
  // columns, 100 / 4 / 12 allows 2 rows. The size counts the whole file, so this is an upper bound
  // and a short read catches the rest.
  if (shape.rows > file_bytes || (shape.cols > 0 && shape.rows > file_bytes / 4 / shape.cols)) {
    fail("shape larger than its file of " + std::to_string(file_bytes) + " bytes", header);
  }

  // Rows are gathered aside and swapped in at the end, so a truncated record throws with out still
  // holding its former contents.
  std::vector<std::vector<float>> rows;
  for (int64_t r = 0; r < shape.rows; ++r) {
    rows.emplace_back();
    read_row(*in, shape.cols, rows.back());
  }
  out.swap(rows);
  // The number of shape entries lets a caller tell (5,) from (1,5), which both produce one row of
  // 5.
  return shape.entries;
}

SONARO_PROFILE_END
}  // namespace sonaro
