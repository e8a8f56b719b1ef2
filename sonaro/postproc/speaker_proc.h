#pragma once
// Speaker check ("speaker"): runs a speaker-embedding network over the rows
// of the best hypothesis's time span, appends the similarity to the
// reference embedding to its text and empties it below the threshold. In
// file mode only the message that ends the input is checked, over every row
// of the file however it was split, and its embedding may also be written
// out as a new reference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class dnet_base_t;

class speaker_proc_t : public proc_t {
 public:
  explicit speaker_proc_t(std::shared_ptr<model_t> model_);
  ~speaker_proc_t() override;

  bool init(std::string key_prefix, const rec_params_t& names) override;
  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  int reset() override;
  int input_size() override;
  std::string describe() override;
  numeric_settings_t numeric_settings() const override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  // (cos + 1) / 2 of the two vectors; 0 (reject) when either is empty, their
  // sizes differ or the value is not a number.
  static float similarity(const std::vector<float>& embedding, const std::vector<float>& reference);

  std::string component_name;
  int32_t task_mode = 0;
  std::vector<std::vector<float>> rows;
  int32_t window_rows = 0;
  int32_t dropped_rows = 0;
  float row_duration = 0.01f;
  int threads = 1;  // "nthread", read at init
  float threshold = 0.75f;
  std::shared_ptr<dnet_base_t> network;
  std::vector<float> reference;
  std::string reference_file = "ref_emb.txt";
  // File mode writes each embedding here when set ("enrol_file"), a
  // relative path inside the working directory; an existing file is never
  // replaced, and one that cannot be written whole fails the task.
  std::string enrol_file;

 private:
  std::string net_component_name(const rec_params_t& names) const;
  void write_enrolment(const std::vector<float>& embedding) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
