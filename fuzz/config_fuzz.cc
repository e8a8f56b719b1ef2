// A model's configuration: "config.json" of an archive, read by the
// configuration layer and through its typed getters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/json_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::string archive = fuzz::write_archive("config.zarc", {{"config.json", fuzz::as_text(data, size)}});
  json_config_t config;
  if (!config.load(archive, "config.json")) return 0;
  (void)config.to_text("");
  // The edits go to the clone, while the getters below read the configuration as it was loaded.
  const auto copy = config.clone();
  copy->set_param("rate", "8000", false, false);
  copy->set_node("components/extra", "{\"a\": [1, {\"b\": null}]}");
  (void)copy->remove("pipeline/am");
  const char* const paths[] = {"version", "rate", "rate2", "time_mark", "pipelines_for_load", "pipeline/mode",
                               "components/base/processors/cms/cmn_init", "components/base/processors/dnet/stride"};
  // Each path goes through the getters in turn, so a value of one kind meets conversions to the
  // others. The first getter that throws ends the reads for that path, and the loop goes on with
  // the next.
  for (const char* path : paths) {
    // Values of the wrong kind are conversion errors the callers handle.
    try {
      (void)config.get_string(path, "");
      (void)config.get_int(path, 0);
      (void)config.get_float(path, 0.0f);
      (void)config.get_float_pair(path, {0.0f, 0.0f});
      (void)config.get_float_list(path, {});
      (void)config.get_bool(path, false);
      (void)config.get_task_mode(path, 0);
      (void)config.get_version(path, {});
    } catch (const engine_exception_base&) {
    } catch (const std::exception& e) {
      // Engine exceptions and conversion errors are expected answers to bad values; anything else
      // leaves the target and so counts as a failure.
      if (!fuzz::is_conversion_error(e)) throw;
    }
  }
  return 0;
}
