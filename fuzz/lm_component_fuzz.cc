// A language-model component loaded from a model archive: its BPE model,
// binary n-gram model and stop-word list (the stop-words model built from
// it), spelled into the lexical tree. The input holds the four members in
// this order, cut by the part separator; an empty part is a missing member.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model_component.h"
#include "sonaro/lm/lm_component.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::vector<std::string> parts = fuzz::split_parts(data, size, 4);
  const char* const names[] = {".bpe", ".lm.bin", ".arpa.bin", ".stop_words"};
  std::map<std::string, std::string> members;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].empty()) members.emplace(names[i], parts[i]);
  }
  if (members.empty()) return 0;
  const std::string archive = fuzz::write_archive("dec.zarc", members);
  try {
    // Default parameters name the members by the empty stem.
    (void)make_lm_component("dec", archive, nullptr, std::make_shared<lm_extra_params_t>());
  } catch (const model_not_found_exception&) {
  } catch (const incorrect_use_exception&) {
  } catch (const std::exception& e) {
    if (!fuzz::is_conversion_error(e)) throw;
  }
  return 0;
}
