/*
 * Attaches a word lattice to decoder messages while make_lattice is set. set_model binds the
 * language models whose order gives meaning to the trace's model indices, and process hands the
 * trace with those models to a lattice_builder_t and stores the outcome in the message's result.
 */
#include "sorvik0/post/lattice_proc.h"

#include <iostream>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/split_string.h"
#include "sorvik0/lm/lm_component.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lattice_proc_t::~lattice_proc_t() = default;

bool lattice_proc_t::check_model(const rec_params_t& names) {
  for (const std::string& name : split_string(names.lm_model, ",;")) {
    if (!model->has_component("dec", name)) {
      SONARO_LOG(LOG_ERROR) << "LM component " << name << " not found for combination: " << names.lm_model;
      return false;
    }
  }
  return true;
}

bool lattice_proc_t::set_model(const rec_params_t& names) {
  // Checking all names first means get_component below is asked only for components that exist. An
  // empty list passes check_model, hence the separate test.
  if (!check_model(names)) return false;
  const std::vector<std::string> list = split_string(names.lm_model, ",;");
  if (list.empty()) {
    SONARO_LOG(LOG_ERROR) << "Empty LM list";
    return false;
  }
  std::vector<lattice_lm_t> bound;
  for (const std::string& name : list) {
    auto c = std::dynamic_pointer_cast<lm_component_t>(model->get_component("dec", name, "", nullptr));
    if (!c) {
      SONARO_LOG(LOG_ERROR) << "lattice_proc_t init can't cast base LM component";
      return false;
    }
    if (c->lm_kind == -1 || !c->lm) {
      SONARO_LOG(LOG_ERROR) << "Using extension LM component (only gr2sym) for ASR. Try use another LM.";
      return false;
    }
    bound.push_back({c->lm, c->lm_kind});
  }
  lms = std::move(bound);
  return set_params(model->get_config(), {});
}

int lattice_proc_t::reset() {
  // After a reset, process passes messages through unchanged until make_lattice is set again.
  make_lattice = false;
  return 0;
}

lattice_t lattice_proc_t::build_lattice(const decoder_trace_t& trace) const {
  std::vector<std::shared_ptr<lm_base_t>> models;
  models.reserve(lms.size());
  for (const lattice_lm_t& l : lms) models.push_back(l.lm);
  // The settings are filled by position, so their order must match lattice_settings_t. The builder
  // keeps references to `trace` and `models`, which both outlive this temporary.
  return lattice_builder_t(trace, models, {branch_topn, path_topn, beam, recurs}).build();
}

void lattice_proc_t::print(std::ostream& out, const lattice_t& lattice) {
  for (size_t s = 0; s < lattice.size(); ++s) {
    if (lattice[s].empty()) continue;
    out << "****** FRAME: " << s << std::endl;
    for (const rec_alternative_t& a : lattice[s]) {
      // A best-path row reads like "*word(42)", then 17/0/-8.5/-3.5: end frame, second score, path
      // score, score.
      out << "\t" << (a.best_path ? "*" : "") << a.text << "(" << a.word_id << ")\t" << a.end_frame << "/" << a.score2
          << "/" << a.path_score << "/" << a.score << std::endl;
    }
  }
}

std::shared_ptr<msg_t> lattice_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dm = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dm) throw incorrect_use_exception("lattice_proc_t msg cating fail. lattice_proc_t need decoder msg.");
  if (dm->trace.frames.empty() || !make_lattice) return msg;
  lattice_t lattice = build_lattice(dm->trace);
  if (debug) print(std::cout, lattice);
  // `dm` and `msg` share one object, so returning `msg` delivers the new alternatives.
  dm->result.alternatives = std::move(lattice);
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
