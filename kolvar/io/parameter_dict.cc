/*
 * Tracks which weights a loader has taken by keeping a second set of names that get and mark_used
 * shrink. all_used reports whatever is left, so its answer means something only after the last
 * load.
 */
#include "kolvar/io/parameter_dict.h"

#include <iostream>

#include "kolvar/io/tts_exception.h"

namespace tts::io {

ParameterDict::ParameterDict(std::unordered_map<std::string, Tensor> parameters)
    : parameters_(std::move(parameters)) {
  // Reads the member, because the argument has already been moved from.
  for (const auto& entry : parameters_) unused_.insert(entry.first);
}

const Tensor& ParameterDict::get(const std::string& name) {
  auto it = parameters_.find(name);
  if (it == parameters_.end()) throw TTSException("Parameter not found.");
  unused_.erase(name);
  return it->second;
}

void ParameterDict::mark_used(const std::string& name) { unused_.erase(name); }

bool ParameterDict::all_used() const {
  for (const std::string& name : unused_) std::cout << name << " \n";
  std::cout.flush();
  return unused_.empty();
}

}  // namespace tts::io
