#pragma once
// The debugger processor ("debugger") of the legacy generation: the label
// names are the acoustic model's label list, the "labs" component named by
// the setting "lab_name".

#include <string>
#include <vector>

#include "sonaro/postproc/debugger_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class debugger_proc_t : public debugger_base_t {
 public:
  using debugger_base_t::debugger_base_t;
  ~debugger_proc_t() override;

  // Copies the list of the "labs" component named by "lab_name" (kept when
  // the model gives none), then set_params with the model's configuration.
  bool set_model(const rec_params_t& names) override;
  // Makes the labels component from `component_path`; true whether or not
  // one came of it. A malformed label file's error passes (a load error).
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;

  std::vector<std::string> labels;  // entry i names network output i
  std::string labels_name;          // "lab_name" at the last binding that found the component

 protected:
  bool has_labels() const override { return !labels.empty(); }
  // Outputs past the list's end have no name; they are shown by number.
  bool find_label(int label, std::string& name) const override;

 private:
  std::string lab_name() const;
};

SONARO_PROFILE_END
}  // namespace sonaro
