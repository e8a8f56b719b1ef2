/*
 * Replaces the number words of decoded hypotheses by digits and manages the dictionary components
 * this takes. process checks the message and the dictionary, then hands the hypotheses to rewrite,
 * which gets the spans, merges their ranges inside a word_rewrite_t and lets replace_words store
 * the result. Word positions stay fixed until that last step, so the spans' indexes hold
 * throughout. set_model binds the dictionary, without which process returns messages as they came.
 */
#include "sonaro/text/post_proc.h"

#include <stdexcept>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/text/transforms_component.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

const char* const transforms_type = "text_transforms";

// The last character of `text` when it is a punctuation character, else "".
std::string trailing_punctuation(const std::string& text) {
  // Works on the last byte alone, so of several final marks only the last is returned.
  if (!text.empty() && punctuation_set().count(text.back())) return std::string(1, text.back());
  return {};
}

}  // namespace

std::vector<std::string> lm_names(const std::string& lm_model) { return split_string(lm_model, ",;"); }

// The words must be in time order, because the times come from the first and the last one.
rec_word_t merge_words(std::vector<rec_word_t> words) {
  if (words.empty()) throw std::runtime_error("Interval for merge is empty");
  if (words.size() == 1) {
    // A single word keeps its id, times and score; only its second text changes.
    rec_word_t one = std::move(words[0]);
    one.text2 = one.word;
    return one;
  }
  rec_word_t merged;
  float sum = 0.0f;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) merged.text2 += ' ';
    merged.text2 += words[i].word;
    sum += words[i].score;
  }
  merged.word_id = -1.0f;
  merged.start = words.front().start;
  merged.end = words.back().end;
  // Scores of 0.9 and 0.7 give 0.8, whatever the lengths of the words.
  merged.score = sum / static_cast<float>(words.size());
  return merged;
}

// merged_away takes its size from the member words, which has to be declared before it so that it
// is already filled.
word_rewrite_t::word_rewrite_t(std::vector<rec_word_t> words_)
    : words(std::move(words_)), merged_away(words.size(), false) {}

void word_rewrite_t::merge(int begin, int end, std::string text) {
  // The range is copied before the loop below clears the texts, since the merged second text is
  // built from them.
  rec_word_t merged = merge_words(std::vector<rec_word_t>(words.begin() + begin, words.begin() + end));
  merged.word = std::move(text);
  // Words are cleared and marked, not erased, so the positions held by spans still to be applied
  // do not shift.
  for (int i = begin + 1; i < end; ++i) {
    words[static_cast<std::size_t>(i)].word.clear();
    merged_away[static_cast<std::size_t>(i)] = true;
  }
  words[static_cast<std::size_t>(begin)] = std::move(merged);
}

void replace_words(rec_hypo_t& hypo, word_rewrite_t rewritten) {
  std::vector<rec_word_t> kept;
  std::string joined;
  for (std::size_t i = 0; i < rewritten.words.size(); ++i) {
    if (rewritten.merged_away[i]) continue;
    // Tests kept, not joined, so that a blank also follows a first word whose text is empty.
    if (!kept.empty()) joined += ' ';
    joined += rewritten.words[i].word;
    kept.push_back(std::move(rewritten.words[i]));
  }
  // The old text has to be saved before the next line overwrites it.
  hypo.text2 = hypo.text;
  hypo.text = joined;
  hypo.words = std::move(kept);
}

post_proc_t::post_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}

post_proc_t::~post_proc_t() = default;

// An empty list of names passes, which is why set_model tests for that case itself.
bool post_proc_t::check_model(const rec_params_t& names) {
  for (const auto& lm : lm_names(names.lm_model)) {
    const std::string c = component_name(lm);
    if (!model->has_component(transforms_type, c)) {
      SONARO_LOG(LOG_ERROR) << "transforms component " << c << " not found for combination: " << names.lm_model;
      return false;
    }
  }
  return true;
}

bool post_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  const std::vector<std::string> lms = lm_names(names.lm_model);
  if (lms.empty()) {
    SONARO_LOG(LOG_ERROR) << "itn proc Empty LM list";
    return false;
  }
  // All the names were checked above, but only the first one's dictionary is bound.
  const auto component = std::dynamic_pointer_cast<transforms_component_t>(
      model->get_component(transforms_type, component_name(lms.front()), "", nullptr));
  if (!component) return false;
  dict = component->dict;
  return true;
}

// Every LM name gets its own component, under the name that set_model and
// check_model look for.
bool post_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  const std::vector<std::string> lms = lm_names(names.lm_model);
  if (lms.empty()) return false;
  const auto config = model->get_config();
  bool loaded = true;
  // A failure does not stop the loop: the remaining names are still loaded, and the result is
  // false.
  for (const auto& lm : lms) {
    auto params = std::make_shared<transforms_params_t>();
    params->name = config->get_string("components/" + lm + "/processors/ext_dict/morphems_dict", "");
    if (!model->get_component(transforms_type, component_name(lm), component_path, params)) loaded = false;
  }
  return loaded;
}

// True as soon as one component was removed, even if others were not there.
bool post_proc_t::unload_model(const rec_params_t& names) {
  bool removed = false;
  for (const auto& lm : lm_names(names.lm_model))
    if (model->remove_component(transforms_type, component_name(lm))) removed = true;
  return removed;
}

bool post_proc_t::copy_model(const rec_params_t& names, const rec_params_t& copy_names) {
  const std::vector<std::string> from = lm_names(names.lm_model);
  const std::vector<std::string> to = lm_names(copy_names.lm_model);
  bool ok = true;
  // Names are paired by position, and those beyond the shorter list are ignored. Only -5 counts as
  // a failure; the other pairs are still tried after it.
  for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
    if (model->alias_component(transforms_type, component_name(from[i]), component_name(to[i])) == -5) ok = false;
  return ok;
}

std::vector<number_span_t> post_proc_t::find_number_spans(const rec_hypo_t& hypo) const {
  // The qualifier is needed because the member of the same name hides the free function. dict must
  // be set: process tests it first, a direct caller has to do so itself.
  return sonaro::find_number_spans(*dict, hypo.words);
}

void post_proc_t::rewrite(rec_hypo_t& hypo) const {
  if (hypo.words.empty()) return;
  const std::vector<number_span_t> spans = find_number_spans(hypo);
  if (spans.empty()) return;
  word_rewrite_t rewritten(hypo.words);
  std::vector<rec_word_t>& w = rewritten.words;
  for (const auto& span : spans) {
    // Such a span has no number to write, so its word stays as spoken.
    if (span.kind != 0 && !span.has_number && span.order == 0) continue;  // a kind word alone
    {
      log_line_t line(LOG_DEBUG);
      line << span.begin << ".." << span.end << ": " << span.value << " type:" << span.kind << " text: ";
      for (int i = span.begin; i < span.end; ++i) line << w[i].word << " ";
    }
    int b = span.begin;
    int e = span.end;
    std::string text;
    // The percent word is merged into the number on whichever side it stands, and the last word's
    // mark goes behind the sign: "двадцать пять процентов." becomes "25%.".
    if (span.kind == 4) {
      text = span.prefix + std::to_string(span.value) + "%" + trailing_punctuation(w[e - 1].word);
    } else {
      std::string tail;
      // With a kind word at the end the tail stays empty, as that word remains in the text and
      // keeps its own mark: "пять мая." becomes "5 мая.".
      if (span.kind_word == -1 || span.kind_word == b) tail = trailing_punctuation(w[e - 1].word);
      if (span.kind_word == b) {
        // The kind word stays a word of its own in front of the numeral.
        if (!trailing_punctuation(w[b].word).empty()) w[b].word.pop_back();
        ++b;
      } else if (span.kind_word != -1) {
        --e;  // ... or after it
      }
      text = span.prefix + std::to_string(span.value) + tail;
    }
    // merge needs at least one word, because merge_words throws for an empty range.
    if (b >= e) continue;
    rewritten.merge(b, e, text);
  }
  replace_words(hypo, std::move(rewritten));
}

std::shared_ptr<msg_t> post_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto* decoded = dynamic_cast<decoder_msg_t*>(msg.get());
  if (!decoded) throw incorrect_use_exception("post_proc_t msg casting fail. post_proc_t need decoder_msg_t.");
  // All three number tables are required. word_kinds is not: without it numbers still become
  // digits, only no kind words are found.
  if (!dict || dict->cardinal_words.empty() || dict->ordinal_words.empty() || dict->order_words.empty()) return msg;
  for (auto& hypo : decoded->result.hypotheses) rewrite(hypo);
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
