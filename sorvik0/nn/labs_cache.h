#pragma once
// The "labs" model component: the names of a network's outputs, read from
// the label file "<name>.lab" of the model archive. Built once, then only
// read, so every pipeline of the model shares it.

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/model_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class labs_cache_t : public model_component_t {
 public:
  // Label indices stop below this: the outputs they name are 16-bit symbol
  // ids, and the bound keeps a short file from asking for a huge list.
  static constexpr int kMaxLabels = 1 << 16;

  // Reads "<name>.lab" from the archive at `path`; a missing file gives an
  // empty list (logged at INFO). A malformed line is logged and thrown, so
  // no component is made: an index that is no number std::invalid_argument
  // "invalid stoi argument", one outside the int range std::out_of_range
  // "stoi argument out of range", a line without an index
  // std::invalid_argument, a negative index or one from kMaxLabels on
  // std::out_of_range. Cost: one pass over the file.
  labs_cache_t(std::string name_, std::string path_, std::shared_ptr<config_base_t> config_);
  ~labs_cache_t() override;

  std::string tag() const override;  // "LABS/" + name
  int kind() const override;         // 1: network data

  std::vector<std::string> labels;  // entry i names output i; empty where no line set it
};

// The component factory's creator for "labs"; extra parameters are ignored.
std::shared_ptr<model_component_t> make_labs_cache(const std::string& name, const std::string& path,
                                                   std::shared_ptr<config_base_t> config,
                                                   std::shared_ptr<component_extra_params_t> params);

SONARO_PROFILE_END
}  // namespace sonaro
