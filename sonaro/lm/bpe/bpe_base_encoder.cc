/*
 * Loads a BPE model and converts between text and subword ids. The constructor reads the file,
 * checks the ids and then builds the lookup tables, in that order, since the tables and all later
 * calls count on checked ids. Encoding cuts a sentence into words at blanks; each word becomes a
 * linked list of characters behind a word marker, and merge_items joins neighbours by rule
 * priority until the queue gives out no more. Decoding goes through recipe_, which spells each
 * subword as a list of character ids.
 */
#include "sonaro/lm/bpe/bpe_base_encoder.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/text_constants.h"
#include "sonaro/lm/bpe/bpe_priority_queue.h"
#include "sonaro/lm/bpe/bpe_utf8.h"
#include "sonaro/core/profile.h"

namespace bpe {
SONARO_PROFILE_BEGIN
namespace {

// Stands for characters the model lacks. It lies far above kMaxSubwordId, so no rule can match
// such an item.
constexpr int32_t kPlaceholderBase = 1000000000;
constexpr int32_t kDeleted = -1;  // a merged-away item; never a real id, which may well be 0
// Room for every id spelled with 64 characters; merge chains that double a
// spelling reach it within a few dozen rules instead of exhausting memory.
constexpr int64_t kMaxSpelledChars = int64_t{kMaxSubwordId + 1} * 64;

template <typename M, typename K>
const typename M::mapped_type& checked_at(const M& map, const K& key) {
  const auto it = map.find(key);
  if (it == map.end()) throw std::out_of_range("Argument passed to at() was not in the map.");
  return it->second;
}

// The marker counts as a blank, so a U+2581 in the input splits words and cannot be taken for one
// the encoder adds.
bool is_space(uint32_t cp) {
  return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\v' || cp == '\f' || cp == '\r' || cp == kWordMarker;
}

std::vector<int> read_int_line(sonaro::if_t& file) {
  std::vector<int> out;
  for (const auto& token : sonaro::split_string(file.read_line('\n'), " \t")) out.push_back(std::stoi(token));
  return out;
}

void check_id(int value, bool may_be_absent) {
  if ((may_be_absent && value == -1) || (value >= 0 && value <= kMaxSubwordId)) return;
  throw sonaro::model_not_found_exception("BPE model id out of range [0, " + std::to_string(kMaxSubwordId) +
                                          "]: " + std::to_string(value));
}

// One node of the word's linked list; prev and next are indexes into the vector, -1 at the ends.
struct item_t {
  int32_t token, prev, next;
};

}  // namespace

base_encoder_t::base_encoder_t(sonaro::iof_t model_file) {
  load(std::move(model_file));
  check_ids();
  build_tables();
}

void base_encoder_t::load(sonaro::iof_t file) {
  char_to_id_.clear();
  rules_.clear();
  if (!file || !file->is_open()) throw sonaro::model_not_found_exception("Can not open file with BPE model");
  const auto parse_error = [] { return sonaro::model_not_found_exception("Can not parse file with BPE model"); };
  const std::vector<int> counts = read_int_line(*file);
  if (counts.size() != 2) throw parse_error();
  for (int i = 0; i < counts[0]; ++i) {
    const std::vector<int> line = read_int_line(*file);
    if (line.size() != 2) throw parse_error();
    check_id(line[1], false);
    const auto cp = static_cast<uint32_t>(line[0]);
    if (char_to_id_.find(cp) == char_to_id_.end()) char_order_.push_back(cp);
    char_to_id_[cp] = static_cast<uint32_t>(line[1]);
  }
  for (int i = 0; i < counts[1]; ++i) {
    const std::vector<int> line = read_int_line(*file);
    if (line.size() != 3) throw parse_error();
    for (const int id : line) check_id(id, false);
    rules_.push_back({line[0], line[1], line[2]});
  }
  const std::vector<int> special = read_int_line(*file);
  if (special.size() == 4) {
    for (const int id : special) check_id(id, true);
    special_.unknown = special[0];
    special_.pad = special[1];
    special_.begin = special[2];
    special_.end = special[3];
  }
}

// The encoder and decode() rely on what is refused here: every word starts
// with the marker, and every id below the vocabulary size, and only those,
// names a character, a merge result or a special token.
void base_encoder_t::check_ids() const {
  const auto refuse = [](const std::string& what) { throw sonaro::model_not_found_exception("BPE model " + what); };
  if (char_to_id_.find(kWordMarker) == char_to_id_.end()) refuse("has no word marker U+2581");
  const int32_t size = vocab_size();
  std::vector<bool> named(static_cast<size_t>(size), false);
  const auto name = [&](int32_t id) {
    if (id >= size) refuse("id " + std::to_string(id) + " is outside its vocabulary of " + std::to_string(size));
    if (id >= 0) named[static_cast<size_t>(id)] = true;
  };
  for (const auto& [cp, id] : char_to_id_) name(static_cast<int32_t>(id));
  for (const auto& r : rules_) name(r.z);
  for (const int32_t id : {special_.pad, special_.unknown, special_.begin, special_.end}) name(id);
  // vocab_size() counts one id per distinct character, rule and present special token, so filling
  // every place also means that no id is used twice. Characters with ids 0, 1 and 1 alone give
  // size 3, and the missing id 2 refuses the model.
  for (int32_t id = 0; id < size; ++id) {
    if (!named[static_cast<size_t>(id)]) refuse("id " + std::to_string(id) + " is neither a character nor a merge result");
  }
}

void base_encoder_t::build_tables() {
  for (const uint32_t cp : char_order_) id_to_char_[char_to_id_.at(cp)] = cp;
  // The rule's place in the file is also its priority: merge_items pops the smallest index first.
  for (size_t i = 0; i < rules_.size(); ++i) rule_index_[pair_key(rules_[i].x, rules_[i].y)] = static_cast<int32_t>(i);
  std::vector<int32_t> recipe_order;
  for (const uint32_t cp : char_order_) {
    const auto id = static_cast<int32_t>(char_to_id_.at(cp));
    // A character's recipe is its own id; recipes hold character ids, and recipe_text turns them
    // into code points.
    recipe_[id] = {static_cast<uint32_t>(id)};
    recipe_order.push_back(id);
  }
  int64_t spelled_total = static_cast<int64_t>(recipe_.size());
  // Rules build on earlier ones: with a = 1 and b = 2, rule "1 2 3" gives recipe {1, 2}, and "3 3
  // 4" then gives {1, 2, 1, 2}. A side that has no recipe yet adds nothing.
  for (const auto& r : rules_) {
    const auto x = recipe_.find(r.x);
    const auto y = recipe_.find(r.y);
    spelled_total += static_cast<int64_t>((x != recipe_.end() ? x->second.size() : 0) +
                                          (y != recipe_.end() ? y->second.size() : 0));
    if (spelled_total > kMaxSpelledChars) {
      throw sonaro::model_not_found_exception("BPE model spells its subwords with more than " +
                                              std::to_string(kMaxSpelledChars) + " characters");
    }
    std::vector<uint32_t> spelled;
    if (x != recipe_.end()) spelled = x->second;
    if (y != recipe_.end()) spelled.insert(spelled.end(), y->second.begin(), y->second.end());
    // Inserting may rehash the map and invalidate x and y, so both have been copied from by now.
    recipe_[r.z] = std::move(spelled);
    recipe_order.push_back(r.z);
  }
  // When two ids spell the same text, the one defined later wins the lookup.
  for (const int32_t id : recipe_order) subword_ids_[recipe_text(id, 0)] = id;
  subword_ids_[sonaro::bos_token()] = special_.begin;
  subword_ids_[sonaro::eos_token()] = special_.end;
}

int32_t base_encoder_t::vocab_size() const {
  int32_t specials = 0;
  for (const int32_t id : {special_.pad, special_.unknown, special_.begin, special_.end}) specials += id != -1;
  return static_cast<int32_t>(char_to_id_.size() + rules_.size()) + specials;
}

std::string base_encoder_t::recipe_text(int32_t id, size_t first_char) const {
  const std::vector<uint32_t>& chars = checked_at(recipe_, id);
  std::string text;
  for (size_t i = first_char; i < chars.size(); ++i) utf8_append(text, checked_at(id_to_char_, chars[i]));
  return text;
}

std::vector<int16_t> base_encoder_t::encode(const std::string& text, bool bos, bool eos, bool reverse,
                                            double dropout_prob) const {
  // Refused here because encode_sentence pushes the id unchecked, and -1 would end up among the
  // results.
  if (bos && special_.begin == -1) {
    throw sonaro::incorrect_use_exception("BPE: Can't add <BOS> token. Model was trained without it.");
  }
  if (eos && special_.end == -1) {
    throw sonaro::incorrect_use_exception("BPE: Can't add <EOS> token. Model was trained without it.");
  }
  return encode_sentence(text, {bos, eos, reverse, dropout_prob}, output_type_t::ids).ids;
}

decode_result_t base_encoder_t::encode_sentence(const std::string& text, const encoding_config_t& config,
                                                output_type_t output) const {
  decode_result_t result;
  const auto add_special = [&](int32_t id, const std::string& name) {
    if (output == output_type_t::ids) {
      result.ids.push_back(static_cast<int16_t>(id));
    } else {
      result.pieces.emplace_back(name);
    }
  };
  if (config.bos) add_special(special_.begin, sonaro::bos_token());
  bool had_invalid = false;
  std::vector<uint32_t> cps = utf8_decode(text, had_invalid);
  if (had_invalid) std::cerr << "WARNING Input contains invalid unicode characters." << std::endl;
  while (!cps.empty() && is_space(cps.back())) cps.pop_back();
  // Trailing blanks are gone, so a blank run is always followed by a word; text of blanks only
  // leaves the loop unentered and yields just the special tokens asked for.
  size_t i = 0;
  while (i < cps.size()) {
    while (i < cps.size() && is_space(cps[i])) ++i;
    size_t end = i;
    while (end < cps.size() && !is_space(cps[end])) ++end;
    if (end > i) encode_word(cps, i, end, config.dropout_prob, output, result);
    i = end;
  }
  if (config.eos) add_special(special_.end, sonaro::eos_token());
  // Turned round after the special tokens are in, so begin comes last and end first.
  if (config.reverse) {
    std::reverse(result.ids.begin(), result.ids.end());
    std::reverse(result.pieces.begin(), result.pieces.end());
  }
  return result;
}

namespace {

// Applies the rules by priority. Outdated events are not searched for in the queue but recognised
// when popped. For items m, a, b with the rules "a b gives c" and "m c gives d", the first pass
// queues only position 1; that merge puts c there, the new pair m c is queued at position 0, and d
// remains alone. The vector never grows here, so references into it stay valid.
template <typename Queue, typename RuleAt>
void merge_items(std::vector<item_t>& items, Queue& queue, const std::vector<bpe_rule_t>& rules, const RuleAt& rule_at) {
  for (size_t p = 0; p + 1 < items.size(); ++p) {
    const int32_t r = rule_at(items[p].token, items[p + 1].token);
    if (r >= 0) queue.push({r, static_cast<int32_t>(p)});
  }
  merge_event2_t event;
  while (queue.pop(event)) {
    const bpe_rule_t& rule = rules[static_cast<size_t>(event.priority)];
    item_t& left = items[static_cast<size_t>(event.pos)];
    // Stale event: the left item was merged into something else or away (kDeleted matches no
    // rule), or it has become the last.
    if (left.token != rule.x || left.next == -1) continue;
    item_t& right = items[static_cast<size_t>(left.next)];
    if (right.token != rule.y) continue;
    const int32_t p = event.pos;
    const int32_t n = right.next;
    left = {rule.z, left.prev, n};
    // The right item leaves the list but keeps its slot, so positions in queued events still hold.
    right = {kDeleted, -1, -1};
    if (n != -1) items[static_cast<size_t>(n)].prev = p;
    // Only the two pairs touching the new item are new, so only these are queued.
    if (left.prev != -1) {
      const int32_t r = rule_at(items[static_cast<size_t>(left.prev)].token, rule.z);
      if (r >= 0) queue.push({r, left.prev});
    }
    if (n != -1) {
      const int32_t r = rule_at(rule.z, items[static_cast<size_t>(n)].token);
      if (r >= 0) queue.push({r, p});
    }
  }
}

}  // namespace

void base_encoder_t::encode_word(const std::vector<uint32_t>& cps, size_t begin, size_t end, double dropout_prob,
                                 output_type_t output, decode_result_t& result) const {
  std::vector<item_t> items;
  std::unordered_map<int32_t, std::string> unknown_runs;
  int32_t placeholder = kPlaceholderBase;
  // Item 0 is the marker. Only right halves are deleted, so it outlives every merge and the walk
  // at the end can start there.
  items.push_back({static_cast<int32_t>(checked_at(char_to_id_, kWordMarker)), -1, 1});
  for (size_t i = begin; i < end;) {
    const int32_t at = static_cast<int32_t>(items.size());
    const auto known = char_to_id_.find(cps[i]);
    if (known != char_to_id_.end()) {
      items.push_back({static_cast<int32_t>(known->second), at - 1, at + 1});
      ++i;
      continue;
    }
    // Neighbouring unknown characters become one item and so one unknown id; its own placeholder
    // finds the original text again for pieces.
    std::string run;
    for (; i < end && char_to_id_.find(cps[i]) == char_to_id_.end(); ++i) utf8_append(run, cps[i]);
    unknown_runs.emplace(placeholder, std::move(run));
    items.push_back({placeholder++, at - 1, at + 1});
  }
  items.back().next = -1;

  const auto rule_at = [this](int32_t x, int32_t y) {
    const auto it = rule_index_.find(pair_key(x, y));
    return it == rule_index_.end() ? -1 : it->second;
  };
  // Exactly 0.0 takes the plain heap and draws nothing from the shared generator.
  if (dropout_prob != 0.0) {
    dropout_queue_t queue(dropout_prob);
    merge_items(items, queue, rules_, rule_at);
  } else {
    stl_queue_t queue;
    merge_items(items, queue, rules_, rule_at);
  }

  for (int32_t k = 0; k != -1; k = items[static_cast<size_t>(k)].next) {
    const int32_t token = items[static_cast<size_t>(k)].token;
    if (output == output_type_t::ids) {
      result.ids.push_back(static_cast<int16_t>(token >= kPlaceholderBase ? special_.unknown : token));
    } else {
      result.pieces.push_back(token >= kPlaceholderBase ? unknown_runs.at(token) : recipe_text(token, 0));
    }
  }
}

std::string base_encoder_t::decode(const std::vector<int16_t>& ids, const std::unordered_set<int16_t>& ignore) const {
  std::string text;
  bool first = true;
  for (const int16_t id : ids) {
    if (ignore.count(id)) continue;
    text += id_to_subword(id, true);
    // Only the first id kept can lose its blank: " a", "b", " c" give "ab c", while a begin token
    // in front leaves the blank after it.
    if (first && !text.empty() && text[0] == ' ') text.erase(0, 1);
    first = false;
  }
  return text;
}

std::string base_encoder_t::id_to_subword(int32_t id, bool marker_as_blank) const {
  const auto v = static_cast<int16_t>(id);
  if (v < 0 || v >= vocab_size()) {
    throw sonaro::incorrect_use_exception("id must be in the range [0, vocab_size - 1]. Current value: vocab_size = " +
                                          std::to_string(vocab_size()) + "; id=" + std::to_string(v) + ";");
  }
  // Special tokens have no recipe and must be answered first; v is not negative, so an absent one
  // (-1) never matches.
  if (v == special_.unknown) return sonaro::unk_token();
  if (v == special_.pad) return sonaro::pad_token();
  if (v == special_.begin) return sonaro::bos_token();
  if (v == special_.end) return sonaro::eos_token();
  const std::vector<uint32_t>& chars = checked_at(recipe_, static_cast<int32_t>(v));
  if (marker_as_blank && !chars.empty() && checked_at(id_to_char_, chars[0]) == kWordMarker) {
    std::string text(1, ' ');
    text += recipe_text(v, 1);
    return text;
  }
  return recipe_text(v, 0);
}

// The special texts win over the table; an unlisted text gives the unknown id, -1 if the model has
// none.
int16_t base_encoder_t::subword_to_id(const std::string& text) const {
  if (text == sonaro::unk_token()) return unk_id();
  if (text == sonaro::pad_token()) return pad_id();
  if (text == sonaro::bos_token()) return bos_id();
  if (text == sonaro::eos_token()) return eos_id();
  const auto it = subword_ids_.find(text);
  return it == subword_ids_.end() ? unk_id() : static_cast<int16_t>(it->second);
}

SONARO_PROFILE_END
}  // namespace bpe
