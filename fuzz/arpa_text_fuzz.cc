// ARPA text language models, as the converter reads them into both model
// classes and writes them as binary files, which must read back.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "fuzz/arpa_text_check.h"
#include "fuzz/fuzz_support.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  const std::string path = sonaro::fuzz::write_scratch("lm.arpa", sonaro::fuzz::as_text(data, size));
  const auto refused = [](const std::exception& e) { return sonaro::fuzz::is_conversion_error(e); };
  sonaro::fuzz::check_arpa_text<sonaro::multi_arpa_t>("arpa_text", path, size % 2 ? 16 : 32, refused);
  sonaro::fuzz::check_arpa_text<sonaro::fixed_arpa_t>("arpa_text", path, 32, refused);
  return 0;
}
