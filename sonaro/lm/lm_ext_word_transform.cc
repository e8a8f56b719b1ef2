// The word transformation of the language-aware extension.
#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/dict_base.h"
#include "sonaro/lm/lm_ext_dict.h"
#include "sonaro/lm/lm_ext_simple.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/text/text_lang.h"
#include "sonaro/text/text_tokens.h"
#include "sonaro/text/text_transformer.h"
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Clamps at the largest size_t instead of wrapping, so a huge product of variant counts still
// compares as greater than a limit. A zero factor gives 0 and skips the division.
std::size_t saturating_product(std::size_t a, std::size_t b) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::numeric_limits<std::size_t>::max();
  return a * b;
}

void warn_variants_dropped(const char* who, const std::string& word) {
  SONARO_LOG(LOG_INFO) << who << "WARNING too many variants for word " << word << ", only the first "
                       << lm_ext_dict_t::max_word_variants << " are kept";
}

}  // namespace

std::vector<std::string> combine_variants(const std::vector<std::string>& a, const std::vector<std::string>& b,
                                          std::size_t limit, bool& truncated) {
  truncated = false;
  // An empty list adds nothing rather than wiping out the result: a number without spoken words
  // leaves the combinations built so far as they were.
  if (a.empty() || b.empty()) return a;
  const std::size_t total = saturating_product(a.size(), b.size());
  truncated = total > limit;
  std::vector<std::string> out;
  out.reserve(std::min(total, limit));
  // With a = {x, y} and b = {1, 2} the order is "x 1", "y 1", "x 2", "y 2"; a limit of 3 keeps the
  // first three and sets truncated.
  for (const std::string& y : b) {
    for (const std::string& x : a) {
      if (out.size() == limit) return out;
      out.push_back(x + " " + y);
    }
  }
  return out;
}

std::vector<std::string> combine_variants(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  bool truncated = false;
  return combine_variants(a, b, std::numeric_limits<std::size_t>::max(), truncated);
}

// Tries the word whole first and splits it into pieces only when that changes nothing. The mutex
// is taken anew inside each transform_word call, so other threads may get in between two pieces.
word_transform_t lm_ext_dict_t::transcribe(std::string word) {
  // Comes before the split below, so a phone number containing blanks or hyphens is transformed in
  // one go.
  if (num2words && regexes->phone.matches(word)) return transform_word(word);
  if (word.find(' ') == std::string::npos) {
    word_transform_t t = transform_word(word);
    // A first variant equal to the word counts as not transformed and falls through to the split.
    if (!t.parts.empty() && t.parts[0] != word) return t;
  }
  const std::vector<std::string> pieces = split_string(word, "_ -");
  if (pieces.size() < 2) return transform_word(word);

  std::vector<std::vector<std::string>> variants;
  variants.reserve(pieces.size());
  std::size_t total = 1;
  for (const std::string& piece : pieces) {
    variants.push_back(transform_word(piece).parts);
    // A piece without parts makes the total 0 and it stays 0, so the loop below does not run and
    // never takes a remainder by zero.
    total = saturating_product(total, variants.back().size());
  }
  if (total > max_word_variants) {
    warn_variants_dropped("Word transformation: ", word);
    total = max_word_variants;
  }
  // Combination k takes part (k / P_i) % n_i of piece i: the first piece varies fastest.
  std::vector<std::string> combos;
  combos.reserve(total);
  for (std::size_t k = 0; k < total; ++k) {
    std::string text;
    // For pieces with 2 and 3 variants, k = 3 takes 3 % 2 = 1 from the first, leaves rest = 1, and
    // takes 1 % 3 = 1 from the second.
    std::size_t rest = k;
    for (const std::vector<std::string>& parts : variants) {
      text += parts[rest % parts.size()];
      text += ' ';
      rest /= parts.size();
    }
    combos.push_back(std::move(text));
  }
  return {std::move(word), std::move(combos), target_lang};
}

// The mutex is not recursive: code that already holds it must call transform_word_locked, or it
// would deadlock.
word_transform_t lm_ext_dict_t::transform_word(std::string word) {
  std::lock_guard<std::mutex> lock(mutex);
  return transform_word_locked(word);
}

bool lm_ext_dict_t::word_list_hit(const std::string& word, word_transform_t& hit) const {
  for (const auto& [lang, record] : lang2lang) {
    word_transform_t t = record.dict->transcribe(word);
    if (t.code != 0 && !t.parts.empty()) {
      hit = std::move(t);
      return true;
    }
  }
  return false;
}

// Goes from the cheapest source to the costliest: cache, word lists, address or number
// transformer, then num_lit_combo for a word none of them changed. Word-list hits return at once
// and are not cached; other results are.
word_transform_t lm_ext_dict_t::transform_word_locked(const std::string& word) {
  if (const auto it = cache.find(word); it != cache.end()) return it->second;
  word_transform_t hit;
  if (word_list_hit(word, hit)) {
    SONARO_LOG(LOG_DEBUG) << "Word from dict " << word << " to " << lang_name(target_lang) << " " << hit.parts[0];
    return hit;
  }

  word_transform_t r;
  if (email && (regexes->email.matches(word) || regexes->url.matches(word))) {
    r = email->transform(word);
    std::vector<std::string> tokens;
    for (std::string& part : r.parts) {
      split_by_spaces(part, tokens);
      std::string rebuilt;
      for (const std::string& token : tokens) {
        rebuilt += ' ';
        // Only the first variant is used, so the number of address variants does not grow. front()
        // is valid because num_lit_combo returns at least one string.
        rebuilt += num2words && regexes->digit.contains(token) ? num_lit_combo(token).front() : token;
      }
      part = std::move(rebuilt);
    }
  } else if (num2words && regexes->digit.contains(word)) {
    r = num2words->transform(word);
  } else {
    r = {word, {word}, target_lang};
  }

  // The transformer gave the word back unchanged. Hyphens become blanks here, so num_lit_combo
  // does not see them as symbols; the cache key below is still the original word.
  if (!r.parts.empty() && r.parts[0] == word) {
    std::string spaced = word;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    r.parts = num_lit_combo(spaced);
  }

  if (!support_langs.empty()) {
    // This call stores the result in the cache itself, after rewriting the parts, so later lookups
    // get the transliterated form.
    transliterate(r, word);
  } else {
    cache[word] = r;
    if (!r.parts.empty()) SONARO_LOG(LOG_DEBUG) << "Word transformation: " << word << " to " << r.parts[0];
  }
  return r;
}

// Rewrites each variant token by token, asking each language's word list first and its network
// second. The variants are changed in place and then cached; flag only selects the suffix of the
// debug lines.
void lm_ext_dict_t::transliterate(word_transform_t& r, const std::string& word) {
  int flag = 0;
  std::vector<std::string> tokens;
  for (std::string& part : r.parts) {
    split_by_spaces(part, tokens);
    std::string out;
    for (std::string token : tokens) {
      // The token is overwritten inside this loop, so each language works on what the previous one
      // left.
      for (const auto& [lang, record] : lang2lang) {
        const word_transform_t t = record.dict->transcribe(token);
        if (t.code != 0 && !t.parts.empty()) {
          token = t.parts[0];
          flag = 1;
          // Skips the network of this language only; the following languages are still tried on
          // the new token.
          continue;
        }
        const auto pattern = regexes->lang_words.find(lang);
        // The network runs only for a token matching the language's own pattern, and only if both
        // dictionaries and the network are present.
        if (pattern == regexes->lang_words.end() || pattern->second.empty() || !pattern->second.matches(token) ||
            !record.in_model || !record.out_model || !record.nn) {
          continue;
        }
        std::string s = lang2lang_translit(record, token);
        if (!s.empty()) {
          token = std::move(s);
        } else {
          SONARO_LOG(LOG_ERROR) << "lang2lang: Receive empty translit from lang2lang for word " << token;
        }
        flag = 2;
      }
      out += token;
      out += ' ';
    }
    // Without this, an unchanged word would end in a blank and transcribe would take it for a
    // transformed one.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    part = std::move(out);
  }
  cache[word] = r;
  const char* suffix = flag == 1 ? " from dict g2p" : flag == 2 ? " from NN g2p" : "";
  for (const std::string& part : r.parts) {
    SONARO_LOG(LOG_DEBUG) << "Word transformation: " << word << " to " << part << suffix;
  }
}

// Needs num2words to be set; num_lit_combo collects digits only in that case.
std::vector<std::string> lm_ext_dict_t::number_words(const std::string& digits) const {
  return num2words->transform(digits).parts;
}

// Cuts the word into runs of letters, runs of digits and single symbols, and extends all
// combinations by each in turn. After every character at most one of lit and digits is non-empty,
// which keeps the pieces in their written order.
std::vector<std::string> lm_ext_dict_t::num_lit_combo(std::string word) {
  word_transform_t hit;
  if (word_list_hit(word, hit)) {
    SONARO_LOG(LOG_DEBUG) << "NUM LIT COMBO: Word from dict " << word << " to " << lang_name(target_lang) << " "
                          << hit.parts[0];
    return hit.parts;
  }
  bool dropped = false;
  // Starts with one empty string because combine_variants returns an empty first list unchanged.
  // Each combination therefore begins with a blank.
  std::vector<std::string> combos{std::string()};
  std::string lit;
  std::string digits;
  const auto combine = [&](const std::vector<std::string>& b) {
    bool truncated = false;
    combos = combine_variants(combos, b, max_word_variants, truncated);
    dropped = dropped || truncated;
  };
  const auto flush_digits = [&] {
    if (digits.empty()) return;
    combine(number_words(digits));
    digits.clear();
  };
  // Without a numbers-to-words transformer digits are plain letters.
  for (std::size_t pos = 0; pos < word.size();) {
    // Symbols are whole characters, as the e-mail transformer reads them.
    const std::size_t length = utf8_char_length(word, pos);
    const std::string c = word.substr(pos, length);
    pos += length;
    if (num2words && length == 1 && is_ascii_digit(c[0])) {
      // Runs for every digit, even with lit empty, which adds blanks: "a12" gives " a", then " a
      // ", and with 12 read as "twelve" finally " a  twelve".
      combine({lit});
      lit.clear();
      digits += c;
      continue;
    }
    const auto symbol = transforms_dict->symbols.find(c);
    if (symbol != transforms_dict->symbols.end()) {
      combine({lit});
      lit.clear();
      flush_digits();
      // Each symbol doubles the variants, silent ones first. In a word without numbers ten symbols
      // give 1024, the maximum; with an eleventh, only variants leaving it silent are kept.
      combine({std::string(), symbol->second});
      continue;
    }
    flush_digits();
    lit += c;
  }
  if (!lit.empty()) combine({lit});
  flush_digits();
  if (dropped) warn_variants_dropped("NUM LIT COMBO: ", word);
  return combos;
}

// Takes the first spelling only, feeds its ids to the network in chunks, picks the best id of each
// output row and decodes the ids collected.
std::string lm_ext_dict_t::lang2lang_translit(const lang2lang_t& record, const std::string& token) {
  const dict_transcription_t ids = record.in_model->transcribe(token);
  if (ids.spellings.empty()) {
    SONARO_LOG(LOG_ERROR) << "lang2lang: Cannot receive graphem ids for word " << token;
    return {};
  }
  // Done once per token and not between chunks, so any state the network keeps carries over from
  // one chunk to the next.
  record.nn->reset();
  const std::vector<int16_t>& seq = ids.spellings.front();
  const int16_t pad = record.out_model->pad_id();
  const std::size_t step = static_cast<std::size_t>(record.max_len);
  dnet_forward_opts_t opts;
  opts.as_rows = 1;
  std::vector<int16_t> out_ids;
  for (std::size_t first = 0; first < seq.size(); first += step) {
    // The last chunk may be shorter: 10 ids with a max_len of 4 give chunks of 4, 4 and 2.
    const std::size_t end = std::min(first + step, seq.size());
    auto input = std::make_shared<float_matrix_t>();
    input->data.emplace_back(seq.begin() + static_cast<std::ptrdiff_t>(first),
                             seq.begin() + static_cast<std::ptrdiff_t>(end));
    const auto output = std::dynamic_pointer_cast<float_matrix_t>(record.nn->forward(input, opts));
    if (!output) throw runtime_exception("lang2lang: the network gave no float rows");
    for (const std::vector<float>& row : output->data) {
      if (row.empty()) continue;
      const std::ptrdiff_t best = std::max_element(row.begin(), row.end()) - row.begin();
      // Subword ids are 16-bit: a wider row would wrap onto a wrong subword.
      if (best > std::numeric_limits<int16_t>::max()) {
        throw runtime_exception("lang2lang: network output id " + std::to_string(best) + " is no subword id");
      }
      const int16_t idx = static_cast<int16_t>(best);
      // The first pad ends the whole transliteration, including chunks not yet fed. A pad in the
      // very first row decodes an empty list.
      if (idx == pad) return record.out_model->decode(out_ids);
      out_ids.push_back(idx);
    }
  }
  return record.out_model->decode(out_ids);
}

SONARO_PROFILE_END
}  // namespace sonaro
