// Memory of one tensor: 64-byte aligned, zeroed, with slack after the end
// because XNNPACK's kernels may read (never write) a few bytes past their inputs.
#pragma once

#include <cstddef>

namespace tflite {

class TensorStorage {
 public:
  explicit TensorStorage(size_t bytes);  // throws std::bad_alloc
  ~TensorStorage();
  TensorStorage(const TensorStorage&) = delete;
  TensorStorage& operator=(const TensorStorage&) = delete;
  size_t bytes() const { return bytes_; }
  char* data() const { return data_; }

 private:
  size_t bytes_;
  char* data_;
};

}  // namespace tflite
