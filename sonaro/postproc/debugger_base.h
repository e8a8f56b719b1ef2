#pragma once
// What the debugger processor ("debugger") is in either generation: its
// settings and its dumps. When "debug" is on, it writes the most probable
// network labels of each frame to standard error, along the decoder's best
// path or for every network row; messages pass unchanged. A generation's
// debugger says where the label names come from.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

struct decoder_trace_t;

class debugger_base_t : public proc_t {
 public:
  using proc_t::proc_t;
  ~debugger_base_t() override;

  bool set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) override;
  numeric_settings_t numeric_settings() const override;
  std::string describe() override { return "debugger()"; }
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  // The kept (label, printed value) pairs of one row of natural-log
  // probabilities, best first.
  std::vector<std::pair<int, float>> select_top_labels(std::vector<float> row) const;

  bool debug = false;
  bool only_nn = false;
  int32_t topn = 3;     // -1: no limit
  double prob_thr = 0.0;
  double log_thr = 0.0;
  bool gready = false;  // print a frame only when its best label changes

 protected:
  // Whether any label has a name; without names nothing is printed.
  virtual bool has_labels() const = 0;
  // The name of `label` into `name`; false when the source has none for it.
  virtual bool find_label(int label, std::string& name) const = 0;

 private:
  std::string label_text(int label) const;
  std::string entries_text(const std::vector<std::pair<int, float>>& list) const;
  void dump_path(const decoder_trace_t& trace) const;
  void dump_rows(const std::vector<std::vector<float>>& rows) const;
};

SONARO_PROFILE_END
}  // namespace sonaro
