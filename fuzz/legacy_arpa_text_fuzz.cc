// ARPA text language models read by the legacy generation (plain decimal
// log-probabilities only) into both model classes, scored, and written as
// binary files, which must read back.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/arpa_text_check.h"
#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  sonaro::log_t::instance().level = 0;  // the legacy log (fuzz::quiet_log quiets the current one)
  const std::string path = sonaro::fuzz::write_scratch("legacy_lm.arpa", sonaro::fuzz::as_text(data, size));
  // A log-probability that is no plain decimal, or a count or order that
  // is no integer.
  const auto refused = [](const std::exception& e) {
    return dynamic_cast<const sonaro::runtime_exception*>(&e) != nullptr || sonaro::fuzz::is_conversion_error(e);
  };
  sonaro::fuzz::check_arpa_text<sonaro::multi_arpa_t>("legacy_arpa_text", path, 32, refused);
  sonaro::fuzz::check_arpa_text<sonaro::fixed_arpa_t>("legacy_arpa_text", path, 32, refused);
  return 0;
}
