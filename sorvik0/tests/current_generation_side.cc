// Compiled without the legacy profile (see the CMakeLists): the current
// generation's engine sources answer here.

#include "sorvik0/tests/current_generation_side.h"

#include <memory>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/core/rec_hypo.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sorvik0/tests/request_key_reads.h"

// Answers questions about the current engine through standard types only, so the calling side
// needs none of the sonaro headers included here. The functions share no state of their own, and
// the assertion stops the build if this unit is ever compiled with the legacy profile.
static_assert(!SONARO_LEGACY, "this side is the current generation");

namespace current_side {

std::vector<std::string> engine_versions() { return sonaro_sdk::create_asr_engine(1)->supported_versions(); }

int load_model(const std::string& archive) {
  auto model = std::make_shared<sonaro::model_t>();
  return model->load(archive, true, "config.json");
}

// Made without a model; only the result code is passed on.
int proc_type_code(const std::string& type) {
  return sonaro::proc_factory_t::instance().create("p", type, nullptr).code;
}

std::size_t hypothesis_record_size() { return sizeof(sonaro::rec_hypo_t); }

std::string model_not_found_text(const std::string& message) {
  // The text is copied into the returned string before the temporary exception is destroyed.
  return sonaro::model_not_found_exception(message).what();
}

std::set<std::string> request_keys_read() { return request_key_reads::keys_read(); }

}  // namespace current_side
