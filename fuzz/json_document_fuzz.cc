// The engine's JSON document: every text a configuration member may hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/json_node.h"

namespace {

void walk(const sonaro::json_node_t& node, int depth) {
  (void)node.as_string();
  if (depth > 64) return;  // deep trees are walked by to_text already
  for (int i = 0; i < node.size(); ++i) {
    const std::string key = node.key_at(i);
    (void)node.get(key);
    walk(node.at(i), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::fuzz::quiet_log();
  const sonaro::json_node_t doc = sonaro::json_node_t::parse(sonaro::fuzz::as_text(data, size));
  walk(doc, 0);
  (void)doc.find("type");
  (void)doc.find_path({"components", "base", "processors"});
  const std::string text = doc.to_text("");
  (void)sonaro::json_node_t::parse(text);
  return 0;
}
