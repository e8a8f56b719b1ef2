#pragma once
// Registers the language-model module's component creators with the
// component factory: "dec" (lm_component_t) and "dict" (bpe_cache_t).
// Idempotent and thread-safe; factories made afterwards know both types.

namespace sonaro {

void register_lm_types();

}  // namespace sonaro
