#pragma once
// Owner of one loaded library. Holding it keeps an add-in's library loaded
// between objects; nothing in it is called.

#include <string>

namespace tessaly {

class LibraryHandle {
 public:
  LibraryHandle() = default;
  // Loads the library at the UTF-8 path; holds nothing when that fails
  // (an empty path never loads).
  explicit LibraryHandle(const std::string& path);
  ~LibraryHandle() { reset(); }
  LibraryHandle(LibraryHandle&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }
  // Takes the other module first, then frees the one held before.
  LibraryHandle& operator=(LibraryHandle&& other) noexcept;
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // An exported symbol, or null.
  void* symbol(const char* name) const;
  void reset();

 private:
  void* module_ = nullptr;
};

}  // namespace tessaly
