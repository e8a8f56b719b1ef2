/*
 * Keeps one process-wide password behind a mutex; a reader's copy is made under the lock, so a
 * later change cannot disturb a string already handed out.
 */
#include "sonaro/core/archive_password.h"

#include <mutex>
#include <utility>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

struct password_setting_t {
  std::mutex mutex;
  std::string value = default_archive_password;
};

password_setting_t& setting() {
  // Made on first use, so it is ready even for callers running during static initialisation.
  static password_setting_t instance;
  return instance;
}

}  // namespace

std::string archive_password() {
  auto& s = setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.value;
}

void set_archive_password(std::string password) {
  auto& s = setting();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.value = std::move(password);
}

SONARO_PROFILE_END
}  // namespace sonaro
