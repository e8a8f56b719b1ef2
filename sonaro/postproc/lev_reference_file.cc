#include "sonaro/postproc/lev_reference_file.h"

#include <fstream>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

std::string read_text_file(const std::string& file) {
  std::ifstream in(file);
  if (!in.is_open()) return {};
  static constexpr const char* trimmed = " \t\r\n";
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const size_t first = line.find_first_not_of(trimmed);
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(trimmed);
    text.append(line, first, last - first + 1);
    text.push_back(' ');
  }
  return text;
}

std::string read_reference(const std::string& audio_path) {
  std::string text = read_text_file(audio_path + ".txt");
  if (!text.empty()) return text;
  // Without ".xyz" at the end there is no stem: cutting four characters
  // would name some other file, possibly in another directory.
  const size_t n = audio_path.size();
  if (n <= 4 || audio_path[n - 4] != '.' || audio_path.find('/', n - 3) != std::string::npos) return {};
  const std::string stem = audio_path.substr(0, n - 4);
  text = read_text_file(stem + ".trans");
  if (!text.empty()) return text;
  return read_text_file(stem + ".txt");
}

SONARO_PROFILE_END
}  // namespace sonaro
