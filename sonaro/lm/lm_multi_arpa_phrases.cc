// multi_arpa_t built from weighted phrases: counts of the phrases' n-grams,
// grown by the cube of each phrase's weight, turned into log-probabilities.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/text/text_tokens.h"
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr float kWeightCap = 20.0f;
constexpr double kRatioCap = 500.0;
constexpr double kUnigramFactor = static_cast<double>(0.001f);
constexpr double kBigramFactor = 1.0;
constexpr double kTrigramFactor = 1000.0;
constexpr double kFixedMinTotal = 10000.0;

struct ngram_count_t {
  int32_t order = 0;  // n - 1
  float count = 0.0f;
};

// N-gram counts keyed by the tokens joined with "_" (tokens never hold one,
// so keys of different orders never collide). Keys are walked in the order
// they were first seen, which makes the word ids reproducible.
class phrase_counts_t {
 public:
  void add(std::string key, int32_t order, double cube) {
    totals[order] += 1.0;
    const auto [it, fresh] = index_.try_emplace(std::move(key), entries.size());
    if (fresh) {
      entries.push_back({it->first, {order, 1.0f}});
    } else {
      entries[it->second].second.count += 1.0f;
    }
    entries[it->second].second.count += static_cast<float>(cube);
  }

  std::vector<std::pair<std::string, ngram_count_t>> entries;
  double totals[3] = {0.0, 0.0, 0.0};

 private:
  std::unordered_map<std::string, size_t> index_;
};

// Phrase tokens: the words between telephone numbers split at blanks, each
// number kept whole with its blanks and dashes.
void tokenize(const std::string& text, const text_pattern_t& phone, std::vector<std::string>& tokens) {
  tokens.clear();
  std::vector<std::string> words;
  size_t from = 0;
  while (from <= text.size()) {
    const auto match = phone.search(text, from);
    if (!match) break;
    split_by_spaces(text.substr(from, match->position - from), words);
    tokens.insert(tokens.end(), words.begin(), words.end());
    tokens.push_back(text.substr(match->position, match->length));
    from = match->position + std::max<size_t>(match->length, 1);
  }
  split_by_spaces(from < text.size() ? text.substr(from) : std::string(), words);
  tokens.insert(tokens.end(), words.begin(), words.end());
}

void strip_all_punctuation(std::string& token) {
  const auto& set = punctuation_set();
  std::erase_if(token, [&set](char c) { return set.count(c) != 0; });
}

std::string join_tokens(const std::vector<std::string>& tokens, size_t first, size_t n) {
  std::string key = tokens[first];
  for (size_t i = 1; i < n; ++i) key += "_" + tokens[first + i];
  return key;
}

}  // namespace

bool multi_arpa_t::create_from_phrases(weighted_phrases_t phrases, bool fixed) {
  SONARO_LOG(LOG_INFO) << "LM: ARPA creating from weighted phrases: " << phrases.size() << ". Fixed - "
                       << (fixed ? 1 : 0);
  for (size_t i = 0; i < phrases.size(); ++i) {
    const auto& [text, weight] = phrases[i];
    // The count grows by the weight's cube: a negative weight would make it
    // negative and the log-probabilities NaN.
    if (!(weight >= 0.0f)) {
      SONARO_LOG(LOG_ERROR) << "LM: phrase weight must not be negative: '" << text << "' has " << weight;
      return false;
    }
    // Its words would become vocabulary words and come back in result texts.
    if (!utf8_is_valid(text)) {
      SONARO_LOG(LOG_ERROR) << "LM: phrase " << i + 1 << " of " << phrases.size() << " is not valid UTF-8";
      return false;
    }
  }
  phrase_counts_t counts;
  {
    const transforms_regex_t patterns;
    std::vector<std::string> tokens;
    for (auto& [text, weight] : phrases) {
      std::replace(text.begin(), text.end(), '_', ' ');
      if (fixed) {
        tokens.assign(1, text);
      } else {
        tokenize(text, patterns.phone, tokens);
      }
      for (auto& t : tokens) strip_all_punctuation(t);
      tokens.erase(remove_dash_apostrophe_tokens(tokens.begin(), tokens.end()), tokens.end());
      const double w = std::min(weight, kWeightCap);
      const double cube = w * w * w;
      for (size_t n = 1; n <= 3; ++n) {
        for (size_t i = 0; i + n <= tokens.size(); ++i) {
          counts.add(join_tokens(tokens, i, n), static_cast<int32_t>(n - 1), cube);
        }
      }
    }
  }

  set_unigram(add_word("<unk>"), -7.0f);
  set_unigram(add_word("<s>"), 0.0f);
  set_unigram(add_word("</s>"), -2.0f);
  if (fixed) {
    for (double& total : counts.totals) total = std::max(total, kFixedMinTotal);
  }

  const bool debug = log_t::instance().level.load() >= LOG_DEBUG;
  for (const auto& [key, c] : counts.entries) {
    if (c.order != 0) continue;
    const double p = std::min(c.count / counts.totals[0], kRatioCap) * kUnigramFactor;
    if (debug) {
      SONARO_LOG(LOG_DEBUG) << key << ": " << c.count << "/" << counts.totals[0] << " c_w " << kUnigramFactor << " "
                            << p;
    }
    const int32_t id = add_word(key);
    // A phrase token spelling a special word finds that word's entry in
    // place; it keeps its fixed log-probability, and the list stays
    // indexed by id.
    if (static_cast<size_t>(id) < tables_.unigrams.size()) continue;
    tables_.unigrams.push_back({{id}, static_cast<float>(std::log10(p))});
  }

  for (const auto& [key, c] : counts.entries) {
    if (c.order == 0) continue;
    const std::vector<std::string> words = split_string(key, "_");
    const double m = c.order == 1 ? kBigramFactor : kTrigramFactor;
    const auto prob = static_cast<float>(std::log10(m * std::min(c.count / counts.totals[c.order], kRatioCap)));
    if (c.order == 1) {
      tables_.raw_bigrams.push_back({{word_id(words[1]), word_id(words[0])}, prob});
    } else {
      tables_.raw_trigrams.push_back({{word_id(words[2]), word_id(words[1]), word_id(words[0])}, prob});
    }
  }
  counts = phrase_counts_t();

  if (!set_special_ids()) return false;
  build_tables();
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
