#include "sonaro/core/member_limits.h"

#include "sonaro/core/log.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

void log_member_over_limit(const std::string& member, int64_t bytes, int64_t limit) {
  SONARO_LOG(LOG_ERROR) << "Model file '" << visible_text(member) << "' has " << bytes << " bytes, more than the "
                        << limit << " bytes allowed";
}

bool member_within_limit(if_t& in, const std::string& member, int64_t limit) {
  const int64_t bytes = in.size();
  if (bytes <= limit) return true;
  log_member_over_limit(member, bytes, limit);
  return false;
}

bool read_joined_lines(if_t& in, const std::string& member, int64_t limit, std::string& text) {
  text.clear();
  if (!member_within_limit(in, member, limit)) return false;
  std::string line;
  // The size a member states may be smaller than what it gives.
  int64_t consumed = 0;
  while (!in.eof()) {
    in.getline(line, '\n');
    consumed += static_cast<int64_t>(line.size()) + 1;
    if (consumed > limit + 1) {
      log_member_over_limit(member, consumed - 1, limit);
      text.clear();
      return false;
    }
    text += line;
  }
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
