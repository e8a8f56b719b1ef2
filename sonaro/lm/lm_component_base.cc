/*
 * Holds the steps of building a language-model component that do not depend on how its words are
 * spelled: reading stop words, picking the model class by archive member, and growing the lexical
 * tree. The methods leave their results in the public lm, lextree and lm_kind, so the caller sets
 * the order: select, load, list the spellings, create lextree, then build it.
 */
#include "sonaro/lm/lm_component_base.h"

#include <cmath>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

lm_component_base_t::~lm_component_base_t() = default;

// A missing member and one without usable lines both give an empty list, never an error. Repeated
// words are kept as separate entries, and columns after the second are ignored.
std::vector<phrase_t> lm_component_base_t::load_stop_words(const std::string& stem, const std::string& archive_path,
                                                           float default_count) {
  const std::string file = stem + ".stop_words";
  SONARO_LOG(LOG_INFO) << tag() << "Trying to load stop words: " << file;
  zarc_map_t registry;
  iof_t reader = registry.open_file(archive_path, file, member_kind_t::stop_words);
  std::vector<phrase_t> words;
  if (!reader || !reader->is_open()) {
    SONARO_LOG(LOG_INFO) << tag() << "Stop words file not found.";
    return words;
  }
  std::string line;
  std::vector<std::string> columns;
  // The number advances on skipped lines too, so messages give the true position in the member.
  for (size_t number = 1; !reader->eof(); ++number) {
    reader->getline(line, '\n');
    // A line of blanks and tabs alone has no column and is passed over too.
    if (split_string_into(line, columns, " \t") == 0) continue;
    // Such a word would come back in result texts as it is.
    if (!utf8_is_valid(columns[0])) {
      SONARO_LOG(LOG_ERROR) << tag() << "Stop word of line " << number << " is not valid UTF-8; the line is skipped";
      continue;
    }
    float count = default_count;
    if (columns.size() > 1) {
      try {
        count = string_to_float(columns[1]);
      } catch (const runtime_exception&) {
        // Sends an unparsable count through the same check as a negative one, so both are logged
        // and replaced in one place.
        count = -1.0f;
      }
      // A negative count would make the phrase model refuse every word.
      if (!(count >= 0.0f) || !std::isfinite(count)) {
        SONARO_LOG(LOG_ERROR) << tag() << "Can't read count for line " << line << " use default value "
                              << default_count;
        count = default_count;
      }
    }
    words.push_back({columns[0], count});
  }
  if (words.empty()) {
    SONARO_LOG(LOG_INFO) << tag() << "Stop words are not loaded. Please check file: " << file << " from "
                         << archive_path;
  } else {
    SONARO_LOG(LOG_INFO) << tag() << "Stop words are loaded. Words count: " << words.size();
  }
  return words;
}

std::string lm_component_base_t::select_binary_model(const std::string& stem) {
  SONARO_LOG(LOG_INFO) << tag() << "Trying to load binary N-grams...";
  zarc_map_t registry;
  // Only probes: the reader is released on return, and the caller opens the member again to load
  // it.
  const auto present = [&](const std::string& file) {
    const iof_t reader = registry.open_file(path, file, member_kind_t::language_model);
    return reader && reader->is_open();
  };
  // An archive holding both members uses ".lm.bin". The model made here is still empty and must be
  // loaded by the caller from the returned name.
  if (present(stem + ".lm.bin")) {
    lm = std::make_shared<multi_arpa_t>();
    return stem + ".lm.bin";
  }
  if (present(stem + ".arpa.bin")) {
    lm = std::make_shared<fixed_arpa_t>();
    return stem + ".arpa.bin";
  }
  return {};
}

void lm_component_base_t::become_rules_only(const std::string& stem, double elapsed_seconds) {
  SONARO_LOG(LOG_INFO) << tag() << "WARNING. file not found: " << stem
                       << ".lm.bin. May be this model only with gr2sym. Skipping other steps.";
  lm_kind = -1;
  SONARO_LOG(LOG_INFO) << tag() << "Creating ONLY gr2sym is finished. Time: " << elapsed_seconds << " sec.";
}

void lm_component_base_t::build_lextree(const std::vector<word_transcription_t>& list) {
  SONARO_LOG(LOG_INFO) << tag() << "LexTree: tree building... " << list.size();
#if SONARO_LEGACY
  if (list.empty()) SONARO_LOG(LOG_INFO) << "WARNING! Empty list for additional dict. Please check phrases.";
#else
  if (list.empty()) SONARO_LOG(LOG_INFO) << "WARNING! Empty list for tree building. Please check phrases.";
#endif
  // The caller must have set lextree already. An empty list only warns and is built like any
  // other.
  lextree->build(list);
  SONARO_LOG(LOG_INFO) << tag() << "LexTree: optimization...";
  // Runs on the finished tree, so the node count logged below is the one after optimisation.
  lextree->optimize();
  SONARO_LOG(LOG_INFO) << tag() << "LexTree: Nodes: " << lextree->nodes.size();
  SONARO_LOG(LOG_INFO) << tag() << "LexTree: Completed.";
}

SONARO_PROFILE_END
}  // namespace sonaro
