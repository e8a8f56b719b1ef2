/*
 * Reads the switches, finds the lemma dictionary and supplies characters as the second unit that
 * lev_base_t compares. set_params settles lem and lem_dict before messages are counted. An
 * undecodable reference only turns the character counts off, while an undecodable hypothesis lets
 * the exception out of process.
 */
#include "sonaro/postproc/lev_proc.h"

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_units.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lev_proc_t::~lev_proc_t() = default;

bool lev_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t&) {
  // bin comes from the configuration passed in, under prefix; the two switches below are root keys
  // of the model's own configuration.
  bin = config->get_bool(prefix + "bin", false);
  const std::shared_ptr<config_base_t> model_config = model->get_config();
  lev_per = model_config->get_bool("lev_per", false);
  lem = model_config->get_bool("lem", false);
  // Every binding calls set_params; the archive is read only on the first.
  if (lem && !lem_dict && !lem_dict_missing_) {
    // Filled through a local pointer, so a non-null lem_dict means a dictionary that did load.
    auto loaded_dict = std::make_shared<sonaro::lem_dict>();
    if (loaded_dict->load(model->get_path(), "lem.dic")) {
      lem_dict = std::move(loaded_dict);
    } else {
      lem_dict_missing_ = true;
    }
  }
  // lem has just been read again, so a missing dictionary must switch it off, and is logged, at
  // every binding.
  if (lem && !lem_dict) {
    SONARO_LOG(LOG_ERROR) << "Lemmezation: Dict file not found: lem.dic. Calculating quality without lemmezation.";
    lem = false;
  }
  return true;
}

int lev_proc_t::reset() {
  bad_reference_reported_ = false;
  return lev_base_t::reset();
}

bool lev_proc_t::reference_units(std::string& chars) {
  if (!lev_per) return false;
  try {
    chars = spaced_chars(reference);
    return true;
  } catch (const runtime_exception&) {
    // One bad reference file must not stop the whole run: the task keeps
    // its word and lemma counts.
    if (!bad_reference_reported_) {
      const std::string& audio = audio_path();
      SONARO_LOG(LOG_ERROR) << "lev_proc_t: the reference text" << (audio.empty() ? "" : " of '") << audio
                            << (audio.empty() ? "" : "'")
                            << " is not valid UTF-8. Character counts are skipped for this task.";
      bad_reference_reported_ = true;
    }
    return false;
  }
}

std::string lev_proc_t::hypothesis_units(const std::string& hypothesis) { return spaced_chars(hypothesis); }

SONARO_PROFILE_END
}  // namespace sonaro
