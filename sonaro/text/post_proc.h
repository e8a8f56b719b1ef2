#pragma once
// The rule-based inverse normaliser ("simple_inversed_normalization"):
// spoken number words of every hypothesis become digits ("двадцать пять
// процентов" -> "25%", "ноль пять" -> "05"), the spoken words kept in the
// new word's second text. Created and driven by the inverse text
// normalisation processor ("post_proc") when no network is configured.
//
// Its dictionary is the "text_transforms" component named
// <LM> + "_simple_inversed_normalization" for each LM name of the
// request's "lm_model" ("a,b" names two), loaded from the file that LM's
// extension uses ("components/<LM>/processors/ext_dict/morphems_dict").

#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/proc.h"
#include "sonaro/core/rec_hypo.h"
#include "sonaro/text/number_span.h"
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

class transforms_dict_t;

class post_proc_t : public proc_t {
 public:
  explicit post_proc_t(std::shared_ptr<model_t> model_);
  ~post_proc_t() override;

  bool set_model(const rec_params_t& names) override;
  bool load_model(std::string component_path, const rec_params_t& names) override;
  bool unload_model(const rec_params_t& names) override;
  bool check_model(const rec_params_t& names) override;
  bool copy_model(const rec_params_t& names, const rec_params_t& copy_names) override;
  std::string describe() override { return name; }
  // Rewrites every hypothesis of a decoder message in place and returns it.
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> msg) override;

  std::vector<number_span_t> find_number_spans(const rec_hypo_t& hypo) const;

  const std::string name = "simple_inversed_normalization";
  std::shared_ptr<const transforms_dict_t> dict;

 private:
  std::string component_name(const std::string& lm) const { return lm + "_" + name; }
  void rewrite(rec_hypo_t& hypo) const;
};

// One word standing for `words`: the word itself with its text as second
// text, or, for several, an empty text, their texts as second text, word id
// -1, the first start, the last end and the mean score. Throws
// std::runtime_error for none.
rec_word_t merge_words(std::vector<rec_word_t> words);

// The words of a hypothesis as a rewrite goes: merging a range leaves the
// merged word at its first place and marks the others as taken into it, so
// a word whose text was empty to begin with is never taken for one of them.
struct word_rewrite_t {
  explicit word_rewrite_t(std::vector<rec_word_t> words_);
  // merge_words over [begin, end), its text set to `text`.
  void merge(int begin, int end, std::string text);
  std::vector<rec_word_t> words;
  std::vector<bool> merged_away;
};

// The rewritten words become the hypothesis's words, less those merged away;
// its text is rebuilt from them (joined with single blanks) and the old one
// kept as its second text.
void replace_words(rec_hypo_t& hypo, word_rewrite_t rewritten);

// The LM names of "lm_model": split at "," and ";", empty pieces dropped.
std::vector<std::string> lm_names(const std::string& lm_model);

SONARO_PROFILE_END
}  // namespace sonaro
