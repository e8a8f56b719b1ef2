#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kolvar/io/tensor.h"

namespace tts::io {

// A model's weights by name, remembering which names a loader has taken so
// that a file holding tensors the model does not know can be refused.
class ParameterDict {
 public:
  explicit ParameterDict(std::unordered_map<std::string, Tensor> parameters);

  // The tensor of that name, marked used; TTSException "Parameter not found."
  // when absent. The reference lives as long as the dictionary.
  const Tensor& get(const std::string& name);
  // True when the tensor is there; marks nothing used.
  bool contains(const std::string& name) const { return parameters_.count(name) != 0; }
  // The tensor's shape, null when absent; marks nothing used. Lets a loader
  // compare shapes before it allocates the layers they are for.
  const std::vector<int64_t>* shape_of(const std::string& name) const {
    const auto it = parameters_.find(name);
    return it == parameters_.end() ? nullptr : &it->second.shape;
  }
  // Marks the name used without reading it; an absent name is no error.
  void mark_used(const std::string& name);
  // True when every name was used; otherwise prints each remaining name to
  // standard output (name, blank, line end) and returns false.
  bool all_used() const;

 private:
  std::unordered_set<std::string> unused_;
  std::unordered_map<std::string, Tensor> parameters_;
};

}  // namespace tts::io
