#include "sonaro/postproc/lev_proc.h"

#include <array>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_clean_text.h"
#include "sonaro/postproc/lev_reference_file.h"
#include "sonaro/postproc/lev_stats.h"
#include "sonaro/postproc/lev_units.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lev_proc_t::~lev_proc_t() = default;

bool lev_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  prefix = std::move(key_prefix);
  task_mode = model->get_config()->get_task_mode(names.pipeline_name + "/mode", 0);
  return true;
}

bool lev_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t&) {
  bin = config->get_bool(prefix + "bin", false);
  const std::shared_ptr<config_base_t> model_config = model->get_config();
  lev_per = model_config->get_bool("lev_per", false);
  lem = model_config->get_bool("lem", false);
  // Every binding calls set_params; the archive is read only on the first.
  if (lem && !lem_dict && !lem_dict_missing_) {
    auto loaded_dict = std::make_shared<sonaro::lem_dict>();
    if (loaded_dict->load(model->get_path(), "lem.dic")) {
      lem_dict = std::move(loaded_dict);
    } else {
      lem_dict_missing_ = true;
    }
  }
  if (lem && !lem_dict) {
    SONARO_LOG(LOG_ERROR) << "Lemmezation: Dict file not found: lem.dic. Calculating quality without lemmezation.";
    lem = false;
  }
  return true;
}

int lev_proc_t::reset() {
  reference.clear();
  loaded = false;
  bad_reference_reported_ = false;
  return 0;
}

void lev_proc_t::take_reference() {
  audio_path_.clear();
  if (auto file = std::dynamic_pointer_cast<file_task_t>(task)) {
    reference = file->reserved_text;
    audio_path_ = file->path;
  } else if (auto buf = std::dynamic_pointer_cast<buf_task_t>(task)) {
    reference = buf->reserved_text;
  }
  if (reference.empty() && !audio_path_.empty()) reference = read_reference(audio_path_);
  lev_clean_text(reference, lev_text_mode::reference);
}

bool lev_proc_t::reference_chars(std::string& chars) {
  try {
    chars = spaced_chars(reference);
    return true;
  } catch (const runtime_exception&) {
    // One bad reference file must not stop the whole run: the task keeps
    // its word and lemma counts.
    if (!bad_reference_reported_) {
      SONARO_LOG(LOG_ERROR) << "lev_proc_t: the reference text" << (audio_path_.empty() ? "" : " of '")
                            << audio_path_ << (audio_path_.empty() ? "" : "'")
                            << " is not valid UTF-8. Character counts are skipped for this task.";
      bad_reference_reported_ = true;
    }
    return false;
  }
}

void lev_proc_t::count(rec_hypo_t& hypo, const std::string* ref_chars, const std::string* ref_lemmas) const {
  std::string hyp = hypo.text;
  lev_clean_text(hyp, lev_text_mode::hypothesis);
  const std::array<int32_t, 3> words = lev_counts(reference, hyp, bin);
  std::array<int32_t, 3> chars{};
  if (ref_chars) chars = lev_counts(*ref_chars, spaced_chars(hyp), bin);
  std::array<int32_t, 3> lemmas{};
  if (ref_lemmas) lemmas = lev_counts(*ref_lemmas, lemmatize(hyp, *lem_dict), bin);
  hypo.num1 = words[0];
  hypo.num2 = words[1];
  hypo.num3 = words[2];
  hypo.num4 = chars[0];
  hypo.num5 = chars[1];
  hypo.num6 = chars[2];
  hypo.num7 = lemmas[0];
  hypo.num8 = lemmas[1];
  hypo.num9 = lemmas[2];
}

std::shared_ptr<msg_t> lev_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto dec = std::dynamic_pointer_cast<decoder_msg_t>(msg);
  if (!dec) throw incorrect_use_exception("lev_proc msg cast fail. lev_proc need decoder msg.");
  if (loaded && task_mode != 0) {
    dec->result.text = reference;
    return msg;
  }
  take_reference();
  dec->result.text = reference;
  loaded = true;
  if (task_mode != 0) return msg;
  std::string ref_chars;
  const bool chars_on = lev_per && reference_chars(ref_chars);
  const bool lemmas_on = lem && lem_dict;
  const std::string ref_lemmas = lemmas_on ? lemmatize(reference, *lem_dict) : std::string();
  for (rec_hypo_t& hypo : dec->result.hypotheses) {
    count(hypo, chars_on ? &ref_chars : nullptr, lemmas_on ? &ref_lemmas : nullptr);
  }
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
