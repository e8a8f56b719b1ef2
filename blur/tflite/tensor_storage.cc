/*
 * Memory comes in whole 64-byte units, as aligned_alloc expects, with at least 64 bytes of slack:
 * 100 bytes take 227 / 64 * 64 = 192.
 */
#include "blur/tflite/tensor_storage.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace tflite {
namespace {
constexpr size_t kSlack = 64;
size_t Rounded(size_t n) { return (n + kSlack + 63) / 64 * 64; }
}  // namespace

TensorStorage::TensorStorage(size_t bytes)
    : bytes_(bytes), data_(static_cast<char*>(std::aligned_alloc(64, Rounded(bytes)))) {
  if (data_ == nullptr) throw std::bad_alloc();
  std::memset(data_, 0, Rounded(bytes));
}

TensorStorage::~TensorStorage() { std::free(data_); }

}  // namespace tflite
