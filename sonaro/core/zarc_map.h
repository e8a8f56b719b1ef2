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
#include "sonaro/core/member_limits.h"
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
  // archive that cannot be opened logs one ERROR line (that a file does not
  // exist, or the defect of an existing one) and gives a reader that is not
  // open; a missing or undecryptable member gives a reader that is not
  // open, silently (the caller reports it). The reader bounds the member
  // and its lines by `kind`: past them it is refused (member_limits.h). An
  // archive or member that cannot be read (no descriptor left, a read or
  // seek error) throws runtime_exception: what it holds is unknown, so no
  // member is absent.
  iof_t open_file(const std::string& archive_path, const std::string& member, member_kind_t kind);
  // Whether the archive at `archive_path` opens (with the archive password).
  static bool opens(const std::string& archive_path);
  // Why `member` of an archive that opens gives no text ("holds no member
  // 'x'", "holds 'x', which is empty", a wrong password); empty when the
  // archive does not open or the member reads.
  static std::string member_problem(const std::string& archive_path, const std::string& member);

 private:
  // A reader holds its archive too, so a reader released after the registry
  // still reads from an open archive; the last holder closes it.
  std::unordered_map<std::string, std::shared_ptr<zip>> archives;
};

SONARO_PROFILE_END
}  // namespace sonaro
