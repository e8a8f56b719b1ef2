#pragma once
// The current generation's side of the program that links both: plain
// answers of the current engine sources, compiled in their own translation
// unit without the legacy profile.

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace current_side {

std::vector<std::string> engine_versions();
// model_t::load with preload of the archive's "config.json".
int load_model(const std::string& archive);
// The processor factory's code for a type: 0 made, -5 unknown, -11 refused.
int proc_type_code(const std::string& type);
std::size_t hypothesis_record_size();
// what() of a missing-model exception thrown with this message.
std::string model_not_found_text(const std::string& message);
// The keys the current processors read with a request override.
std::set<std::string> request_keys_read();

}  // namespace current_side
