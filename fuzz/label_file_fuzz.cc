// The legacy label file "<name>.lab" of a model archive, read by the "labs"
// component. The input is the file.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sorvik0/nn/labs_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  const std::string archive = sonaro::fuzz::write_archive("labels.zarc", {{"am.lab", sonaro::fuzz::as_text(data, size)}});
  try {
    const sonaro::labs_cache_t labs("am", archive, nullptr);
    if (labs.labels.size() > static_cast<size_t>(sonaro::labs_cache_t::kMaxLabels)) __builtin_trap();
    for (const std::string& label : labs.labels) {
      if (label.find_first_of("\t\n") != std::string::npos) __builtin_trap();
    }
  } catch (const std::invalid_argument&) {
    // A malformed line: the component is not made, by design.
  } catch (const std::out_of_range&) {
  }
  return 0;
}
