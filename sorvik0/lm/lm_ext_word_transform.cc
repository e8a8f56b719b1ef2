// The word transformations of the legacy extension dictionary.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/text/email_url_detector.h"
#include "sonaro/text/text_lang.h"
#include "sonaro/text/text_transformer.h"
#include "sonaro/text/text_utf8_upper.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"
#include "sorvik0/dict/argmax_symbols.h"
#include "sorvik0/dict/dict.h"
#include "sorvik0/lm/lm_ext_dict.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Works on bytes: in UTF-8 no byte of a multi-byte character falls in '0' to '9', so splitting at
// digits cannot cut such a character.
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool has_digit(const std::string& s) { return std::any_of(s.begin(), s.end(), is_ascii_digit); }

// Each piece followed by one blank.
std::string join_blank_ended(const std::vector<std::string>& pieces) {
  // The last piece gets its blank too: "a", "b" gives "a b ", and no pieces give an empty string.
  std::string out;
  for (const std::string& p : pieces) out += p + " ";
  return out;
}

}  // namespace

std::vector<word_transform_t> lm_ext_dict_t::transform_words(std::vector<std::string> words) {
  // Held for the whole call. The private helpers below change the cache, the dictionaries and
  // network state without locking, so they rely on this lock; calling transform_words from one of
  // them would lock a non-recursive mutex twice.
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<word_transform_t> out;
  out.reserve(words.size());
  for (const std::string& word : words) {
    // Tested before splitting, because a number such as "555-1234" would otherwise be cut at its
    // hyphen and read as separate parts.
    if (num2words && regexes->phone.matches(word)) {
      out.push_back(transform_word(word));
      continue;
    }
    const std::vector<std::string> parts = split_string(word, "_ -");
    if (parts.size() < 2) {
      out.push_back(transform_word(word));
      continue;
    }
    std::vector<std::vector<std::string>> variants;
    variants.reserve(parts.size());
    // Each part is cached under its own spelling, so parts shared by several compounds are
    // transformed once. The combined record itself is not cached.
    for (const std::string& part : parts) variants.push_back(transform_word(part).parts);
    bool truncated = false;
    out.push_back({word, combine_part_variants(variants, max_word_variants, truncated), target_lang});
    if (truncated) {
      SONARO_LOG(LOG_INFO) << "Word transformation: WARNING too many variants for word " << word
                           << ", only the first " << max_word_variants << " are kept";
    }
  }
  return out;
}

std::vector<std::string> combine_part_variants(const std::vector<std::vector<std::string>>& variants,
                                               std::size_t limit, bool& truncated) {
  // Counts the combinations first so that the result is allocated once and never exceeds `limit`.
  std::size_t total = 1;
  truncated = false;
  for (const auto& v : variants) {
    // One part without variants makes the product empty. The loop therefore goes on after
    // truncation, since a later part may still be empty.
    if (v.empty()) return {};
    // Dividing instead of multiplying avoids overflow. With limit 1024, counts 32 and 32 pass (32
    // is not above 1024 / 32) and give 1024; counts 40 and 30 are cut, since 40 exceeds 1024 / 30
    // = 34.
    if (total > limit / v.size()) {
      truncated = true;
      total = limit;
    } else if (!truncated) {
      total *= v.size();
    }
  }
  // Combination k is k written in the mixed radix of the variant counts,
  // part 0 the fastest digit: every combination appears exactly once.
  std::vector<std::string> out(total);
  for (std::size_t k = 0; k < total; ++k) {
    // With parts {a, b} and {x, y, z}, k = 3 takes 3 mod 2 = 1, "b", then rest = 1 takes "y",
    // giving "b y ".
    std::size_t rest = k;
    for (const auto& v : variants) {
      out[k] += v[rest % v.size()] + " ";
      rest /= v.size();
    }
  }
  return out;
}

// Chooses by what the word looks like: address, then digits, then plain. Addresses come first
// because they may hold digits as well. The result, after any transliteration, is cached under the
// exact spelling, so "Cat" and "cat" are separate entries.
word_transform_t lm_ext_dict_t::transform_word(const std::string& word) {
  if (const auto hit = cache.find(word); hit != cache.end()) return hit->second;
  word_transform_t record;
  if (email_detector && (regexes->email.contains(word) || regexes->url.contains(word))) {
    record = email_detector->transform(word);
    if (num2words) {
      for (std::string& variant : record.parts) {
        std::vector<std::string> pieces = split_string(variant, " ");
        for (std::string& piece : pieces) {
          // The address detector may leave digits in its pieces; only those pieces are spelled
          // again, the others stay as they are.
          if (has_digit(piece)) piece = num_lit_combo(piece);
        }
        variant = join_blank_ended(pieces);
      }
    }
  } else if (num2words && has_digit(word)) {
    record = num2words->transform(word);
    // A first variant equal to the input means the transformer changed nothing, so the word is
    // taken apart into digit and non-digit runs instead.
    if (!record.parts.empty() && record.parts[0] == word) {
      std::string spaced = word;
      // num_lit_combo copies non-digit runs as they stand, so a hyphen left in place would end up
      // in the spoken form.
      std::replace(spaced.begin(), spaced.end(), '-', ' ');
      record.parts[0] = num_lit_combo(spaced);
    }
  } else {
    record = {word, {word}, 0};
  }
  bool from_dict = false;
  // Passing through here also ends each variant with a blank, so "cat" becomes "cat " even when no
  // language claims it.
  if (!support_langs.empty()) transliterate(record, from_dict);
  // Stored only now, so a later hit returns the finished record without running a network again.
  cache[word] = record;
  if (!record.parts.empty()) {
    SONARO_LOG(LOG_DEBUG) << "Word transformation: " << word << " to " << record.parts[0]
                          << (l2l_processors.empty() ? "" : (from_dict ? " from dict g2p" : " from NN g2p"));
  }
  return record;
}

// Rewrites each blank-separated piece in place. The language's word list is asked first and the
// network only for words it does not hold; `from_dict` reports the last lookup made and serves the
// log alone.
void lm_ext_dict_t::transliterate(word_transform_t& record, bool& from_dict) {
  for (std::string& variant : record.parts) {
    std::vector<std::string> pieces = split_string(variant, " ");
    for (std::string& piece : pieces) {
      // The loop does not stop at a match: a later language tests the piece as already rewritten
      // by an earlier one.
      for (auto& [lang, processor] : l2l_processors) {
        if (!regexes->lang_words.at(lang).matches(piece)) continue;
        std::string key = piece;
        utf8_to_upper(key);
        const int entry = processor.dict->find_word(key);
        if (entry >= 0) {
          from_dict = true;
          std::string letters = processor.dict->entry_graphemes(entry);
          // An empty answer keeps the original spelling, so a piece is never lost.
          if (letters.empty()) {
            SONARO_LOG(LOG_ERROR) << "lang2lang: Receive empty translit from dict for word " << piece;
          } else {
            piece = std::move(letters);
          }
        } else {
          from_dict = false;
          std::string letters = l2l_transliterate(piece, processor);
          if (letters.empty()) {
            SONARO_LOG(LOG_ERROR) << "lang2lang: Receive empty translit from lang2lang for word " << piece;
          } else {
            piece = std::move(letters);
          }
        }
      }
    }
    variant = join_blank_ended(pieces);
  }
}

// Looks the whole token up first, so a listed mixture keeps its own reading; the first language
// with non-empty letters wins. Otherwise the token is cut into runs: "ab12c" becomes "ab", the
// spoken form of "12", and "c", each followed by a blank.
std::string lm_ext_dict_t::num_lit_combo(const std::string& token) {
  std::string key = token;
  utf8_to_upper(key);
  for (auto& [lang, processor] : l2l_processors) {
    const int entry = processor.dict->find_word(key);
    if (entry < 0) continue;
    const std::string letters = processor.dict->entry_graphemes(entry);
    SONARO_LOG(LOG_DEBUG) << "NUM LIT COMBO: Word from dict " << token << " to " << lang_name(target_lang) << " "
                          << letters;
    if (!letters.empty()) return letters;
  }
  std::string out;
  std::size_t i = 0;
  while (i < token.size()) {
    const bool digits = is_ascii_digit(token[i]);
    std::size_t end = i;
    while (end < token.size() && is_ascii_digit(token[end]) == digits) ++end;
    const std::string run = token.substr(i, end - i);
    if (!digits) {
      out += run + " ";
    } else if (num2words) {
      const word_transform_t spoken = num2words->transform(run);
      // Only the first spoken variant is used, which keeps one result per token; a run with no
      // variant adds nothing.
      if (!spoken.parts.empty()) out += spoken.parts[0] + " ";
    }
    i = end;
  }
  return out;
}

// Turns a word into target-language letters with the network, and returns an empty string on
// failure, on which the caller keeps the original piece.
std::string lm_ext_dict_t::l2l_transliterate(const std::string& word, l2l_processor_t& processor) {
  std::string key = word;
  utf8_to_upper(key);
  const std::vector<int32_t> labels = processor.dict->word_to_grapheme_ids(key);
  if (labels.empty()) {
    SONARO_LOG(LOG_ERROR) << "lang2lang: Cannot receive graphem ids for word " << key;
    return {};
  }
  // Reset once per word and not per pass, so state the network keeps may carry over between the
  // chunks of one word but not from the word before.
  processor.net->reset();
  dnet_forward_opts_t opts;
  opts.as_rows = 1;
  // The step must be positive or the loop below would not advance; the settings reader refuses
  // other values.
  const std::size_t step = static_cast<std::size_t>(processor.max_len);
  dict_t::transcription_t symbols;
  for (std::size_t first = 0; first < labels.size(); first += step) {
    auto input = std::make_shared<float_matrix_t>();
    // The last chunk may be shorter: 32 ids with a step of 15 are run as 0 to 14, 15 to 29, and 30
    // to 31.
    const std::size_t end = std::min(labels.size(), first + step);
    // The ids become one row of floats, the form in which the network takes its input.
    input->data.emplace_back(labels.begin() + static_cast<std::ptrdiff_t>(first),
                             labels.begin() + static_cast<std::ptrdiff_t>(end));
    const auto output = std::dynamic_pointer_cast<float_matrix_t>(processor.net->forward(input, opts));
    // A failure in any chunk gives up the whole word before add_entry, so no partial transcription
    // reaches the dictionary.
    if (!output || !append_argmax_symbols(output->data, *processor.dict, symbols)) return {};
  }
  // Adding the word lets the next lookup find it without the network, and the dictionary then
  // converts the symbols to letters just as for its own words.
  processor.dict->add_entry(key, {symbols});
  return processor.dict->entry_graphemes(processor.dict->find_word(key));
}

SONARO_PROFILE_END
}  // namespace sonaro
