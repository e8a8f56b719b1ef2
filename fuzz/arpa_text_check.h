#pragma once
// What both generations' ARPA text targets hold of a model they loaded: it
// scores without fault, and the binary file written from it reads back.
// A legacy target defines SONARO_LEGACY before including it.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/lm_score_some.h"

namespace sonaro::fuzz {

// Loads `path` into a new M; `refused(e)` tells an exception the loader
// throws by design. Aborts when the written binary does not read back.
template <typename M, typename Refused>
void check_arpa_text(const char* target, const std::string& path, int float_format, Refused refused) {
  M lm;
  try {
    if (!lm.load_arpa(path)) return;
  } catch (const std::exception& e) {
    if (!refused(e)) throw;
    return;
  }
  score_some(lm);
  const std::string binary = scratch_path(std::string(target) + ".lm.bin");
  if (!lm.save_binary(binary, float_format)) return;
  M back;
  if (!back.load_binary(std::make_shared<if_t>(binary)) || back.vocab_size() != lm.vocab_size()) {
    std::fprintf(stderr, "%s: the binary model written from the text does not read back\n", target);
    std::abort();
  }
}

}  // namespace sonaro::fuzz
