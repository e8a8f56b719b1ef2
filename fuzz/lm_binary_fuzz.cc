// Binary language models of a model archive, read by both model classes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace {

template <typename M>
void load(const std::string& archive, const std::string& member) {
  M lm;
  try {
    if (!lm.load_binary_file(archive, member)) return;
  } catch (const std::exception& e) {
    // A number the reader refuses ends this model's check quietly; any other exception is rethrown
    // and stops the fuzz run.
    if (!sonaro::fuzz::is_conversion_error(e)) throw;
    return;
  }
  int order = 0;
  sonaro::lm_context_t next;
  // At most 64 words are scored, which bounds the time spent on a large vocabulary. The second
  // call passes `next` as both input and output context. With an empty vocabulary, only
  // `end_score` runs, on the initial context.
  for (int w = 0; w < lm.vocab_size() && w < 64; ++w) {
    (void)lm.score({1, 0}, w, next, order);
    (void)lm.score(next, w, next, order);
    (void)lm.word_id(lm.word(w));
  }
  (void)lm.end_score(next, order);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  const std::string bytes = sonaro::fuzz::as_text(data, size);
  // The same bytes go under both names, so one input exercises both readers.
  const std::string archive = sonaro::fuzz::write_archive("lm.zarc", {{"m.lm.bin", bytes}, {"m.arpa.bin", bytes}});
  load<sonaro::multi_arpa_t>(archive, "m.lm.bin");
  load<sonaro::fixed_arpa_t>(archive, "m.arpa.bin");
  return 0;
}
