#pragma once
// The debugger processor ("debugger") of the current generation: the label
// names are the subwords of the request's language-model dictionary.

#include <memory>
#include <string>

#include "sonaro/core/current_generation_only.h"
#include "sonaro/postproc/debugger_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dict_base_t;

class debugger_proc_t : public debugger_base_t {
 public:
  using debugger_base_t::debugger_base_t;
  ~debugger_proc_t() override;

  bool set_model(const rec_params_t& names) override;

  std::shared_ptr<dict_base_t> dictionary;

 protected:
  bool has_labels() const override { return dictionary != nullptr; }
  bool find_label(int label, std::string& name) const override;
};

SONARO_PROFILE_END
}  // namespace sonaro
