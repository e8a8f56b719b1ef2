#pragma once
// zarc_map_t: the archives open during one loading operation. Make one per
// operation (one configuration file, one component, one dictionary), open
// members through it, release the readers, destroy it: that closes the
// archives. Several members of one archive share the one open archive.
// Not thread-safe: a registry belongs to the thread of its operation.

#include <memory>
#include <string>
#include <unordered_map>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

struct zip;

namespace sonaro {
SONARO_PROFILE_BEGIN

class zarc_map_t {
 public:
  zarc_map_t();
  ~zarc_map_t();
  zarc_map_t(const zarc_map_t&) = delete;
  zarc_map_t& operator=(const zarc_map_t&) = delete;

  // Opens `member` (the exact, case-sensitive entry name, folders written
  // with "/") of the archive at `archive_path`, opening the archive with the
  // archive password on first use. Never throws for a missing file: an
  // archive that cannot be opened logs ERROR lines (two for a missing file,
  // one naming the defect of an existing one) and gives a reader that is not
  // open; a missing or undecryptable member gives a reader that is not
  // open, silently (the caller reports it). An archive or member that
  // cannot be read (no descriptor left, a read or seek error) throws
  // runtime_exception: what it holds is unknown, so no member is absent.
  iof_t open_file(const std::string& archive_path, const std::string& member);
  // Whether the archive at `archive_path` opens (with the archive password).
  static bool opens(const std::string& archive_path);

 private:
  // A reader holds its archive too, so a reader released after the registry
  // still reads from an open archive; the last holder closes it.
  std::unordered_map<std::string, std::shared_ptr<zip>> archives;
};

SONARO_PROFILE_END
}  // namespace sonaro
