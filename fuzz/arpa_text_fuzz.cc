// ARPA text language models, as the converter reads them into both model
// classes and writes them as binary files, which must read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace {

void score_some(const sonaro::lm_base_t& lm) {
  int order = 0;
  sonaro::lm_context_t next;
  for (int w = 0; w < lm.vocab_size() && w < 64; ++w) {
    (void)lm.score({1, 0}, w, next, order);
    (void)lm.score(next, w, next, order);
  }
  (void)lm.end_score(next, order);
}

template <typename M>
void load(const std::string& path, int float_format) {
  M lm;
  try {
    if (!lm.load_arpa(path)) return;
  } catch (const std::exception& e) {
    if (!sonaro::fuzz::is_conversion_error(e)) throw;
    return;
  }
  score_some(lm);
  // What the converter writes it must read back.
  const std::string binary = sonaro::fuzz::scratch_path("lm.bin");
  if (!lm.save_binary(binary, float_format)) return;
  M back;
  if (!back.load_binary(std::make_shared<sonaro::if_t>(binary)) || back.vocab_size() != lm.vocab_size()) {
    std::fprintf(stderr, "arpa_text: the binary model written from the text does not read back\n");
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  const std::string path = sonaro::fuzz::write_scratch("lm.arpa", sonaro::fuzz::as_text(data, size));
  load<sonaro::multi_arpa_t>(path, size % 2 ? 16 : 32);
  load<sonaro::fixed_arpa_t>(path, 32);
  return 0;
}
