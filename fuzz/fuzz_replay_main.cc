// Replays fuzz inputs through the fuzz targets without libFuzzer:
//   fuzz_replay <target> <file-or-directory>...
// Every regular file of each directory (in name order) is one input; a
// missing directory holds none. Fails on an exception that leaves a target;
// the sanitizers fail it on a memory fault.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_registry.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs_of(const fs::path& root) {
  std::vector<fs::path> files;
  if (fs::is_regular_file(root)) return {root};
  if (!fs::is_directory(root)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fuzz_replay <target> <file-or-directory>...\ntargets:");
    for (size_t i = 0; i < sonaro_fuzz_target_count; ++i) std::fprintf(stderr, " %s", sonaro_fuzz_targets[i].name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  const sonaro_fuzz_target_t* target = nullptr;
  for (size_t i = 0; i < sonaro_fuzz_target_count; ++i) {
    if (std::strcmp(sonaro_fuzz_targets[i].name, argv[1]) == 0) target = &sonaro_fuzz_targets[i];
  }
  if (!target) {
    std::fprintf(stderr, "fuzz_replay: no target '%s'\n", argv[1]);
    return 2;
  }
  size_t count = 0;
  for (int a = 2; a < argc; ++a) {
    for (const fs::path& file : inputs_of(argv[a])) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("%s\n", file.c_str());
      std::fflush(stdout);
      try {
        target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_replay: %s: exception left the target: %s\n", file.c_str(), e.what());
        return 1;
      } catch (...) {
        std::fprintf(stderr, "fuzz_replay: %s: exception left the target\n", file.c_str());
        return 1;
      }
      ++count;
    }
  }
  std::printf("%s: %zu inputs\n", target->name, count);
  return 0;
}
