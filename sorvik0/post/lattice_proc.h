#pragma once
// The lattice processor ("lattice") of the legacy generation: behind the
// stream decoder it turns each decoder message's trace into the result's
// per-position word alternatives (lattice_builder.h), the only source of
// alternatives the legacy decoders have. "lattice_debug" prints the lattice
// to standard output.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "sonaro/postproc/lattice_proc_base.h"
#include "sorvik0/post/lattice_builder.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class lm_base_t;

struct lattice_lm_t {
  std::shared_ptr<lm_base_t> lm;
  int32_t lm_kind = 0;
};

class lattice_proc_t : public lattice_proc_base_t {
 public:
  using lattice_proc_base_t::lattice_proc_base_t;
  ~lattice_proc_t() override;

  // Binds the "dec" components of `lm_model` in their order; a failure keeps
  // the models bound before. Ends with set_params over the model's
  // configuration.
  bool set_model(const rec_params_t& names) override;
  // Every name of `lm_model` is a loaded "dec" component.
  bool check_model(const rec_params_t& names) override;
  int reset() override;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;
  // The lattice is made of every token of the trace.
  bool reads_whole_trace() const override { return true; }

  lattice_t build_lattice(const decoder_trace_t& trace) const;
  static void print(std::ostream& out, const lattice_t& lattice);

  std::vector<lattice_lm_t> lms;  // indexed by a trace token's model index
};

SONARO_PROFILE_END
}  // namespace sonaro
