#include "sonaro/core/zarc_map.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "sonaro/core/archive_crypto.h"
#include "sonaro/core/archive_password.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/zarc_member_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

void close_archive(zip_t* archive) {
  if (zip_close(archive) != 0) zip_discard(archive);
}

// Whether libzip failed for want of memory: its own, or the system's (a
// stream that could not be allocated is "Can't open file" with ENOMEM).
bool for_want_of_memory(zip_error_t* error) {
  return zip_error_code_zip(error) == ZIP_ER_MEMORY ||
         (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) == ENOMEM);
}

// One attempt: the archive, or null with libzip's code in `error`
// (ZIP_ER_MEMORY for any shortage).
zip_t* open_once(const std::string& path, int& error) {
  zip_error_t why;
  zip_error_init(&why);
  zip_source_t* source = zip_source_file_create(path.c_str(), 0, -1, &why);
  zip_t* opened = source != nullptr ? zip_open_from_source(source, 0, &why) : nullptr;
  if (!opened) {
    if (source != nullptr) zip_source_free(source);
    error = for_want_of_memory(&why) ? ZIP_ER_MEMORY : zip_error_code_zip(&why);
  }
  zip_error_fini(&why);
  return opened;
}

// libzip names some of its own shortages while reading the directory a file
// that is no archive, or an internal error; a damaged file gives the same
// answer twice, a passing shortage does not.
bool may_be_a_shortage(int error) {
  return error == ZIP_ER_NOZIP || error == ZIP_ER_INTERNAL || error == ZIP_ER_INCONS;
}

// The archive, or null with libzip's code in `error`.
std::shared_ptr<zip> open_archive(const std::string& path, int& error) {
  require_archive_crypto();
  zip_t* opened = open_once(path, error);
  if (!opened && may_be_a_shortage(error)) opened = open_once(path, error);
  if (!opened) return nullptr;
  // Owned before anything else allocates.
  std::shared_ptr<zip> archive(opened, close_archive);
  const std::string password = archive_password();
  zip_set_default_password(opened, password.c_str());
  return archive;
}

// The member's size as its directory entry gives it, but never more than its
// stored bytes can give: the entry may claim gigabytes for a member of a few
// bytes, and readers bound counts by the size. Stored bytes give themselves,
// deflated ones at most 1032 each (a 258-byte match in two bits); no stored
// size exceeds the archive's own. Other methods keep the entry's size.
int64_t readable_member_size(const zip_stat_t& stat, const std::string& archive_path) {
  // zip_stat_init leaves the size 0, as it stays for a member that is absent.
  const int64_t declared = (stat.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(stat.size) : 0;
  if (!(stat.valid & ZIP_STAT_COMP_SIZE) || !(stat.valid & ZIP_STAT_COMP_METHOD)) return declared;
  int64_t stored = static_cast<int64_t>(std::min<zip_uint64_t>(stat.comp_size, INT64_MAX / 2048));
  std::error_code error;
  const auto archive_bytes = std::filesystem::file_size(archive_path, error);
  if (!error) stored = std::min(stored, static_cast<int64_t>(std::min<std::uintmax_t>(archive_bytes, INT64_MAX / 2048)));
  if (stat.comp_method == ZIP_CM_STORE) return std::min(declared, stored);
  if (stat.comp_method == ZIP_CM_DEFLATE) return std::min(declared, stored * 1032);
  return declared;
}

// A member the library cannot decrypt is refused before it is opened:
// opening one leaks inside the library.
bool decryptable(const zip_stat_t& stat) {
  return !(stat.valid & ZIP_STAT_ENCRYPTION_METHOD) || stat.encryption_method == ZIP_EM_NONE ||
         zip_encryption_method_supported(stat.encryption_method, 0);
}

// Errors of reading, as against an answer about the file: the file or the
// member may well be there, so nothing can be taken as absent.
bool is_io_error(int code) {
  switch (code) {
    case ZIP_ER_OPEN:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:
    case ZIP_ER_MEMORY:
    case ZIP_ER_INTERNAL:
      return true;
    default:
      return false;
  }
}

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const std::string why = zip_error_strerror(&error);
  zip_error_fini(&error);
  return why;
}

// A missing file is named as missing; an existing one that does not open is
// said, in one line, to be no archive or cut short, or what else failed. An
// archive that cannot be read fails the load.
void refuse_archive(const std::string& path, int code) {
  if (code == ZIP_ER_NOENT) {
    SONARO_LOG(LOG_ERROR) << "Error:zarc file '" << path << "' does not exist";
    return;
  }
  if (code == ZIP_ER_MEMORY) throw std::bad_alloc();
  const std::string why = zip_code_text(code);
  if (is_io_error(code)) throw runtime_exception("Error:zarc file '" + path + "' cannot be read (" + why + ")");
  const bool damaged = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_EOF;
  SONARO_LOG(LOG_ERROR) << "Error:zarc file '" << path << "' "
                        << (damaged ? "is not a zip archive, or is cut short" : "cannot be opened") << " (" << why
                        << ")";
}

// A member that the directory holds but that does not open is absent only
// when its password is wrong (the caller names that); libzip's own shortage
// is one of memory, and any other failure (a decryption that stopped without
// a reason among them) leaves its bytes unknown.
void refuse_member(zip_t* archive, const zip_stat_t& stat, const std::string& member,
                   const std::string& archive_path) {
  zip_error_t* error = zip_get_error(archive);
  const int code = for_want_of_memory(error) ? ZIP_ER_MEMORY : zip_error_code_zip(error);
  // Deriving the key of an encrypted member fails only for want of memory,
  // and libzip gives no reason then.
  const bool encrypted = (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
  if (code == ZIP_ER_MEMORY || (encrypted && code == ZIP_ER_OK)) throw std::bad_alloc();
  const bool listed = (stat.valid & ZIP_STAT_NAME) != 0;
  if (is_io_error(code) || (listed && code != ZIP_ER_WRONGPASSWD)) {
    throw runtime_exception("Error:zarc member '" + member + "' of '" + archive_path + "' cannot be read (" +
                            zip_strerror(archive) + ")");
  }
}

}  // namespace

zarc_map_t::zarc_map_t() {
  archives.max_load_factor(1.0f);
  archives.rehash(8);
}

zarc_map_t::~zarc_map_t() { archives.clear(); }

bool zarc_map_t::opens(const std::string& archive_path) {
  int error = 0;
  return open_archive(archive_path, error) != nullptr;
}

std::string zarc_map_t::member_problem(const std::string& archive_path, const std::string& member) {
  int error = 0;
  const std::shared_ptr<zip> archive = open_archive(archive_path, error);
  if (!archive) return {};
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive.get(), member.c_str(), 0, &stat) != 0) return "holds no member '" + member + "'";
  if (!decryptable(stat)) return "holds '" + member + "', encrypted by a method the archive library cannot read";
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen(archive.get(), member.c_str(), 0), zip_fclose);
  if (!file) {
    if (zip_error_code_zip(zip_get_error(archive.get())) == ZIP_ER_WRONGPASSWD) {
      return "holds '" + member + "', which cannot be read with the engine's password (it was packed under another one)";
    }
    return "holds '" + member + "', which cannot be opened (" + zip_strerror(archive.get()) + ")";
  }
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size == 0) return "holds '" + member + "', which is empty";
  return {};
}

iof_t zarc_map_t::open_file(const std::string& archive_path, const std::string& member, member_kind_t kind) {
  if (archives.find(archive_path) == archives.end()) {
    int error = 0;
    auto archive = open_archive(archive_path, error);
    if (!archive) {
      refuse_archive(archive_path, error);
      return std::make_shared<if_t>();
    }
    archives.emplace(archive_path, std::move(archive));
  }
  const auto found = archives.find(archive_path);
  zip_t* archive = found->second.get();
  zip_stat_t stat;
  zip_stat_init(&stat);
  zip_stat(archive, member.c_str(), 0, &stat);
  // A member the library cannot decrypt is refused before it is opened:
  // opening one leaks inside the library.
  if (!decryptable(stat))
    return std::make_shared<zif_t>(found->second, zip_file_owner(nullptr, zip_fclose), 0, member, member_limit(kind));
  zip_error_clear(archive);
  zip_file_owner file(zip_fopen(archive, member.c_str(), 0), zip_fclose);
  if (!file) refuse_member(archive, stat, member, archive_path);
  const int64_t size = readable_member_size(stat, archive_path);
  return std::make_shared<zif_t>(found->second, std::move(file), size, member, member_limit(kind));
}

SONARO_PROFILE_END
}  // namespace sonaro
