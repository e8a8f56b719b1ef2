/*
 * Builds tensor records as byte strings and replays any such string through the engine's stream
 * interface, so a description with its weights can be loaded without touching a file.
 */
#pragma once
// Network description bytes in memory, for the runtime's tests and
// benchmarks: a reader over a byte string and NumPy tensor records.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"

namespace sonaro::nn_test {

// An in-memory model stream.
class memory_reader_t : public if_t {
 public:
  explicit memory_reader_t(std::string bytes) : bytes_(std::move(bytes)) {}
  bool is_open() const override { return true; }
  bool eof() const override { return pos_ >= bytes_.size(); }
  // The unsigned cast keeps a byte 0xFF at 255, apart from the -1 that marks the end.
  int get() override { return eof() ? -1 : static_cast<unsigned char>(bytes_[pos_++]); }
  int getline(std::string& line, char delimiter) override {
    line.clear();
    // The delimiter is consumed but not stored, so a binary read that follows starts on the very
    // next byte.
    for (int c = get(); c != -1 && c != static_cast<unsigned char>(delimiter); c = get()) line.push_back(char(c));
    return static_cast<int>(line.size());
  }
  int64_t read(char* buffer, int64_t count) override {
    // A count past the end is cut to what remains, so at the end the answer is 0.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size() - pos_));
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  int64_t tell() override { return static_cast<int64_t>(pos_); }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  size_t position() const { return pos_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// One tensor record with the given header dictionary and float values.
inline std::string tensor_bytes(const std::string& dict, const std::vector<float>& values) {
  // Spaces and a final newline bring the 10 bytes before the header plus the header to a multiple
  // of 64. With f4_record and shape "(2, 3)" the dictionary has 59 characters, so 58 spaces and
  // the newline make a header of 118, and 128 in all.
  std::string header = dict;
  while ((10 + header.size() + 1) % 64 != 0) header.push_back(' ');
  header.push_back('\n');
  // The explicit length keeps the trailing zero byte, which would otherwise end the literal.
  std::string record("\x93NUMPY\x01\x00", 8);
  // The header length goes in two bytes, low byte first, so it must stay below 65536.
  record.push_back(static_cast<char>(header.size() & 0xFF));
  record.push_back(static_cast<char>(header.size() >> 8));
  record += header;
  record.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  return record;
}

inline std::string f4_record(const std::string& shape, const std::vector<float>& values) {
  return tensor_bytes("{'descr': '<f4', 'fortran_order': False, 'shape': " + shape + ", }", values);
}

}  // namespace sonaro::nn_test
