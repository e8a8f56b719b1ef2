#pragma once
// checked_file: an output file whose every write is checked through to its
// close. The first failure is kept as one line, "cannot write '<path>':
// <reason>", for the owner to log once and count as a failure of its task;
// nothing clears it, and nothing more is written after it.
//
// replace and create_new write under a temporary name in the file's folder
// (".<name>.<pid>.<n>.part") and give the file its name in commit(), only
// once every byte is on disk: a reader never finds a partial file under the
// name, and a file abandoned (failed, or destroyed uncommitted) leaves
// nothing behind. replace takes the place of an older file of the name (of
// the file a link there leads to), but writes a device or pipe (/dev/stdout)
// in place; create_new fails when one exists. truncate and append write the
// file itself, for logs and outputs read while they grow.
// Not thread-safe; one owner writes.

#include <string>
#include <string_view>

namespace files {

class checked_file {
 public:
  enum class mode { replace, create_new, truncate, append };

  checked_file() = default;
  // Opens at once; a failure to open is the kept failure.
  checked_file(std::string path, mode how, int permissions = 0666);
  ~checked_file();
  checked_file(checked_file&& other) noexcept;
  checked_file& operator=(checked_file&& other) noexcept;
  checked_file(const checked_file&) = delete;
  checked_file& operator=(const checked_file&) = delete;

  // False (and the failure kept) when the file cannot be created.
  bool open(std::string path, mode how, int permissions = 0666);
  // Takes over a descriptor its owner opened with flags of its own, written
  // in place (as truncate); `path` names it in the failure.
  void adopt(int fd, std::string path);
  // Queues the bytes, writing them out when the buffer is full; false once
  // anything failed.
  bool write(std::string_view bytes);
  // Writes out what is queued.
  bool flush();
  // Flushes, closes and (replace, create_new) gives the file its name; true
  // when the whole file is there. The file is closed either way.
  bool commit();
  // Closes and removes a temporary file; the file's name is left as it was.
  void abandon();

  bool ok() const { return failure_.empty() && fd_ >= 0; }
  bool is_open() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // Empty while nothing failed.
  const std::string& failure() const { return failure_; }
  // The failure's reason alone, for owners that name the file themselves.
  const std::string& reason() const { return reason_; }

 private:
  void fail(int error);
  bool write_out(const char* data, std::size_t size);
  bool close_file();

  int fd_ = -1;
  mode mode_ = mode::replace;
  std::string path_, target_, temp_, failure_, reason_, queued_;
};

// Gives the complete file at `temp` the name `path` without replacing a file
// of that name; 0 or an errno value. Async-signal-safe (no allocation).
int publish_new_file(const char* temp, const char* path);

}  // namespace files
