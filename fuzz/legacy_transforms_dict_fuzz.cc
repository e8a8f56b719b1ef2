// The legacy numbers-to-words dictionary, a JSON member of a model archive,
// read as the legacy extension dictionary reads it. A refused number key
// is an exception that names it and leaves the dictionary empty.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/text/transforms_dict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  const std::string archive =
      sonaro::fuzz::write_archive("legacy_n2w.zarc", {{"n2w.json", sonaro::fuzz::as_text(data, size)}});
  sonaro::transforms_dict_t dict;
  bool refused = false;
  try {
    refused = !dict.load(archive, "n2w.json");
  } catch (const std::invalid_argument&) {
    refused = true;
  } catch (const std::out_of_range&) {
    refused = true;
  }
  // A refused file leaves nothing half read.
  if (refused && (!dict.symbols.empty() || !dict.units.empty() || !dict.orders.empty() || !dict.forms.empty() ||
                  !dict.spec_words.empty() || !dict.months.empty() || !dict.ordinals.empty())) {
    __builtin_trap();
  }
  return 0;
}
