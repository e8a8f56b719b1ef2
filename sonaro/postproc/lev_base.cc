/*
 * Fetches a task's reference text, writes it into decoder messages and scores hypotheses against
 * it. process drives the work: take_reference finds and cleans the text, the derived class turns
 * it into its second unit, and count fills nine counters per hypothesis. reset has to run between
 * tasks, because outside mode 0 the first reference is reused.
 */
#include "sonaro/postproc/lev_base.h"

#include <array>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_clean_text.h"
#include "sonaro/postproc/lev_reference_file.h"
#include "sonaro/postproc/lev_stats.h"
#include "sonaro/postproc/lev_units.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lev_base_t::~lev_base_t() = default;

bool lev_base_t::init(std::string key_prefix, const rec_params_t& names) {
  prefix = std::move(key_prefix);
  task_mode = model->get_config()->get_task_mode(names.pipeline_name + "/mode", 0);
  return true;
}

int lev_base_t::reset() {
  reference.clear();
  loaded = false;
  return 0;
}

void lev_base_t::take_reference() {
  // A buffer task brings no path, so an old one must not lead to the previous file's reference.
  audio_path_.clear();
  if (auto file = std::dynamic_pointer_cast<file_task_t>(task)) {
    reference = file->reserved_text;
    audio_path_ = file->path;
  } else if (auto buf = std::dynamic_pointer_cast<buf_task_t>(task)) {
    reference = buf->reserved_text;
  }
  // Text carried by the task wins; the disk is searched only when that text is empty and a path is
  // known.
  if (reference.empty() && !audio_path_.empty()) reference = read_reference(audio_path_);
  lev_clean_text(reference, lev_text_mode::reference);
}

void lev_base_t::count(rec_hypo_t& hypo, const std::string* ref_units, const std::string* ref_lemmas) {
  std::string hyp = hypo.text;
  // Cleaning works on a copy, so hypo.text keeps its marks.
  lev_clean_text(hyp, lev_text_mode::hypothesis);
  const std::array<int32_t, 3> words = lev_counts(reference, hyp, bin);
  std::array<int32_t, 3> units{};
  if (ref_units) units = lev_counts(*ref_units, hypothesis_units(hyp), bin);
  std::array<int32_t, 3> lemmas{};
  if (ref_lemmas) lemmas = lev_counts(*ref_lemmas, lemmatize(hyp, *lem_dict), bin);
  hypo.num1 = words[0];
  hypo.num2 = words[1];
  hypo.num3 = words[2];
  hypo.num4 = units[0];
  hypo.num5 = units[1];
  hypo.num6 = units[2];
  hypo.num7 = lemmas[0];
  hypo.num8 = lemmas[1];
  hypo.num9 = lemmas[2];
}

std::shared_ptr<msg_t> lev_base_t::process(std::shared_ptr<msg_t> msg) {
  auto dec = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dec) throw incorrect_use_exception("lev_proc msg cast fail. lev_proc need decoder msg.");
  // In mode 0 this shortcut is not taken, and the reference is fetched anew for each message.
  if (loaded && task_mode != 0) {
    dec->result.text = reference;
    return msg;
  }
  take_reference();
  dec->result.text = reference;
  loaded = true;
  // A file is compared whole: the growing result of a file read in blocks
  // is not counted against the whole reference.
  if (task_mode != 0 || !closes_utterance(dec->flags)) return msg;
  std::string ref_units;
  const bool units_on = reference_units(ref_units);
  const bool lemmas_on = lem && lem_dict;
  // Built once here and shared by all hypotheses of the message; count receives it only when
  // lem_dict is set, which it dereferences.
  const std::string ref_lemmas = lemmas_on ? lemmatize(reference, *lem_dict) : std::string();
  for (rec_hypo_t& hypo : dec->result.hypotheses) {
    count(hypo, units_on ? &ref_units : nullptr, lemmas_on ? &ref_lemmas : nullptr);
  }
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
