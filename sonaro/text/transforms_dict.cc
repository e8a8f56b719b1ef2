/*
 * Turns a JSON member of a model archive into the dictionary's lookup tables. read_transforms_dict
 * fetches and parses the text, read_sections copies the sections into their maps, and the derive
 * functions then build the reverse tables that lead from a written word back to its number or
 * kind. The derivation has to come last, since it joins the words of the number, month and
 * special-word sections with the forms of the morpheme section, which is read at the end. A bad
 * number key travels as bad_key_t from the section loop up to read_transforms_dict, which turns it
 * into a standard exception.
 */
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_dict_reading.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "sonaro/core/hypo_text.h"
#include "sonaro/core/json_node.h"
#include "sonaro/core/log.h"
#include "sonaro/core/member_limits.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr std::array<const char*, 6> case_tags = {"nomn", "gent", "datv", "accs", "ablt", "loct"};
constexpr std::array<const char*, 3> gender_tags = {"masc", "femn", "neut"};

// Twelve tags, from "singnomn" to "plurloct"; they must match the tag spelling of the MORPHEMS
// section, because they are appended to a word to form a key of `forms`.
std::vector<std::string> number_case_tags() {
  std::vector<std::string> tags;
  for (const char* number : {"sing", "plur"})
    for (const char* c : case_tags) tags.push_back(std::string(number) + c);
  return tags;
}

// The empty tag, the cases, gender + "sing" + case, then masc/femn + case.
std::vector<std::string> cardinal_tags() {
  std::vector<std::string> tags{""};
  for (const char* c : case_tags) tags.push_back(c);
  for (const char* g : gender_tags)
    for (const char* c : case_tags) tags.push_back(std::string(g) + "sing" + c);
  for (const char* g : {"masc", "femn"})
    for (const char* c : case_tags) tags.push_back(std::string(g) + c);
  return tags;
}

std::vector<std::string> gender_singular_tags() {
  std::vector<std::string> tags;
  for (const char* g : gender_tags)
    for (const char* c : case_tags) tags.push_back(std::string(g) + "sing" + c);
  return tags;
}

// A key `read_number_key` could not take, with where it stood.
struct bad_key_t {
  std::string key;
  std::string section;
  // out_of_range, or no_number when such keys are not skipped; it selects the exception type.
  transforms_key_t kind;
};

std::string string_of(const json_node_t& node) { return node.as_string(); }

// Members of a number-keyed section; throws bad_key_t on a key beyond int32,
// and on one that is no number unless those are skipped.
template <typename F>
void for_each_number_member(const json_node_t& section, const char* name, const transforms_dict_reading_t& how, F&& f) {
  for (int i = 0; i < section.size(); ++i) {
    const std::string key = json_unescape(section.key_at(i));
    int32_t number = 0;
    const transforms_key_t kind = read_number_key(key, number);
    // A number beyond int32 throws even when non-numbers are skipped. Keys that read as the same
    // number, such as "3" and " 3", both reach f, so in the maps filled here the later one
    // replaces the earlier.
    if (kind == transforms_key_t::number) f(number, section.at(i));
    else if (kind == transforms_key_t::out_of_range || !how.skip_non_numbers) throw bad_key_t{key, name, kind};
  }
}

// An unordered_map has no fixed order, so the entries are sorted to make "the larger number wins"
// hold on every run. The pointers lead into `map`, which must not change while the result is in
// use; the callers write to other maps only.
template <typename V>
std::vector<std::pair<int32_t, const V*>> ascending(const std::unordered_map<int32_t, V>& map) {
  std::vector<std::pair<int32_t, const V*>> out;
  out.reserve(map.size());
  for (const auto& [k, v] : map) out.emplace_back(k, &v);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Members with a non-empty key and a string value.
template <typename F>
void for_each_word_member(const json_node_t& section, F&& f) {
  for (int i = 0; i < section.size(); ++i) {
    const std::string key = json_unescape(section.key_at(i));
    const json_node_t value = section.at(i);
    if (!key.empty() && value.type() == json_node_t::STRING) f(key, string_of(value));
  }
}

// Adds a label to `features` for each section of the right JSON type, even if none of its members
// is usable. The order matters when a number key throws: a bad key in ORDERS leaves the sections
// up to NUMORDERED filled and `forms` still empty.
void read_sections(const json_node_t& doc, const transforms_dict_reading_t& how, transforms_dict_t& d,
                   std::string& features) {
  const json_node_t symbols = doc.get("SYMBOLS");
  if (symbols.type() == json_node_t::OBJECT) {
    for_each_word_member(symbols, [&](const std::string& key, std::string word) {
      d.symbols[std::string(utf8_first_char(key))] = std::move(word);
    });
    features += "SYMBOLS";
  }
  const json_node_t spec = doc.get("SPECWORDS");
  if (spec.type() == json_node_t::OBJECT) {
    for_each_word_member(spec, [&](const std::string& key, std::string word) { d.spec_words[key] = std::move(word); });
    features += ", SPECWORDS";
  }
  const json_node_t months = doc.get("MONTHS");
  if (months.type() == json_node_t::ARRAY) {
    for (int i = 0; i < months.size(); ++i) {
      const json_node_t item = months.at(i);
      if (item.type() == json_node_t::STRING) d.months.push_back(string_of(item));
    }
    features += ", MONTHS";
  }
  const json_node_t units = doc.get("UNITS");
  if (units.type() == json_node_t::OBJECT) {
    for_each_number_member(units, "UNITS", how, [&](int32_t n, const json_node_t& v) {
      if (v.type() == json_node_t::STRING) d.units[n] = string_of(v);
    });
    features += ", NUMS";
  }
  const json_node_t ordinals = doc.get("NUMORDERED");
  if (ordinals.type() == json_node_t::OBJECT) {
    for_each_number_member(ordinals, "NUMORDERED", how, [&](int32_t n, const json_node_t& v) {
      if (v.type() == json_node_t::STRING) d.ordinals[n] = string_of(v);
    });
    features += ", NUMORDERED";
  }
  const json_node_t orders = doc.get("ORDERS");
  if (orders.type() == json_node_t::OBJECT) {
    for_each_number_member(orders, "ORDERS", how, [&](int32_t e, const json_node_t& v) {
      // Leaves the lambda for this member only: a malformed order is passed over and the loop goes
      // on.
      if (v.type() != json_node_t::OBJECT) return;
      const json_node_t gender = v.get("GENDER");
      const json_node_t names = v.get("NAMES");
      if (gender.type() != json_node_t::STRING || names.type() != json_node_t::ARRAY) return;
      order_info_t info;
      info.gender = string_of(gender) == "MALE" ? 1 : 0;
      for (int i = 0; i < names.size(); ++i) info.names.push_back(string_of(names.at(i)));
      d.orders[e] = std::move(info);
    });
    features += ", ORDERS";
  }
  const json_node_t morphems = doc.get("MORPHEMS");
  if (morphems.type() == json_node_t::OBJECT) {
    for (int i = 0; i < morphems.size(); ++i) {
      const json_node_t tags = morphems.at(i);
      if (tags.type() != json_node_t::OBJECT) continue;
      const std::string word = json_unescape(morphems.key_at(i));
      // Word and tag are joined without a separator and without case folding, so "один" with
      // "mascsinggent" is stored under "одинmascsinggent". Lookups must build the key the same
      // way, from the spelling used in the file.
      for (int j = 0; j < tags.size(); ++j) d.forms[word + json_unescape(tags.key_at(j))] = string_of(tags.at(j));
    }
    features += ", MORPHEMS";
  }
}

// The derived tables are looked up by word keys (number_word_key): upper
// case with Ё as Е, so a form spelt with Ё must be entered as with Е.
std::string lookup_key(std::string word) {
  utf8_to_upper_fold_yo(word);
  return word;
}

// Marks those forms of `word` that the dictionary has and passes over missing ones. An existing
// mark is overwritten, so the last call for a spelling decides its kind.
void mark_forms(transforms_dict_t& d, const std::string& word, const std::vector<std::string>& tags, int32_t kind) {
  for (const auto& tag : tags)
    if (auto it = d.forms.find(word + tag); it != d.forms.end()) d.word_kinds[lookup_key(it->second)] = kind;
}

void derive_word_kinds(transforms_dict_t& d) {
  for (const auto& month : d.months)
    if (auto it = d.forms.find(month + "mascsinggent"); it != d.forms.end()) d.word_kinds[lookup_key(it->second)] = word_kind_month_gent;
  if (auto year = d.spec_words.find("YEAR"); year != d.spec_words.end()) {
    // All twelve forms are marked as "other" first, then five singular ones are overwritten. In
    // the reverse order the singular marks would be lost. An accusative spelt like the nominative
    // ends up as word_kind_year_sing, because both share one key.
    mark_forms(d, year->second, number_case_tags(), word_kind_year_other);
    mark_forms(d, year->second, {"singnomn", "singgent", "singdatv", "singablt", "singloct"}, word_kind_year_sing);
  }
  if (auto percent = d.spec_words.find("PERCENT"); percent != d.spec_words.end())
    mark_forms(d, percent->second, number_case_tags(), word_kind_percent);
  if (auto number = d.spec_words.find("NUMBER"); number != d.spec_words.end())
    mark_forms(d, number->second, {"singnomn", "singgent", "singdatv", "singaccs", "singablt", "singloct"},
               word_kind_number_sing);
}

void derive_inverse_tables(transforms_dict_t& d) {
  const std::vector<std::string> tags = cardinal_tags();
  // Every write for one n stores the same value, so the order of tags and variants is free; only
  // the ascending order of the numbers decides who keeps a shared word.
  for (const auto& [n, value] : ascending(d.units)) {
    for (const auto& tag : tags) {
      for (const auto& variant : split_string(*value, ";")) {
        if (tag.empty()) {
          // The empty tag enters the variant itself, with no need for an entry in `forms`. A value
          // "одна;один" under key 1 thus gives two words, both leading to 1.
          d.cardinal_words[lookup_key(variant)] = n;
        } else if (auto it = d.forms.find(variant + tag); it != d.forms.end()) {
          d.cardinal_words[lookup_key(it->second)] = n;
        }
      }
    }
  }
  // Unlike the cardinals, an ordinal is entered only through its forms: the base word alone adds
  // nothing, and without MORPHEMS the table stays empty.
  const std::vector<std::string> singular = gender_singular_tags();
  for (const auto& [n, value] : ascending(d.ordinals))
    for (const auto& tag : singular)
      if (auto it = d.forms.find(*value + tag); it != d.forms.end()) d.ordinal_words[lookup_key(it->second)] = n;
  // Names are entered as listed, without looking up forms: the three names under exponent 3 each
  // lead to 3.
  for (const auto& [e, info] : ascending(d.orders))
    if (e != 0)
      for (const auto& name : info->names) d.order_words[lookup_key(name)] = e;
}

}  // namespace

// Writes `value` only when it returns number. For " -12a" it skips the blank, notes the minus,
// gathers 12, stops at "a" and gives -12.
transforms_key_t read_number_key(std::string_view key, int32_t& value) {
  std::size_t i = 0;
  while (i < key.size() && std::isspace(static_cast<unsigned char>(key[i]))) ++i;
  bool negative = false;
  // Steps over one sign at most, so "--3" finds no digit next and is no_number.
  if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
  if (i == key.size() || !std::isdigit(static_cast<unsigned char>(key[i]))) return transforms_key_t::no_number;
  int64_t v = 0;
  for (; i < key.size() && std::isdigit(static_cast<unsigned char>(key[i])); ++i) {
    v = v * 10 + (key[i] - '0');
    // Checked after each digit, so v is at most 2^31 before the next multiplication and cannot
    // overflow int64, however long the key. 2147483648 is let through here because it is valid
    // with a minus; without one, the check after the loop refuses it.
    if (v > int64_t{INT32_MAX} + 1) return transforms_key_t::out_of_range;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return transforms_key_t::out_of_range;
  value = static_cast<int32_t>(v);
  return transforms_key_t::number;
}

bool read_transforms_dict(const std::string& path, const std::string& file, const transforms_dict_reading_t& how,
                          transforms_dict_t& out) {
  // Declared outside the try block so that the text outlives the archive and its reader, which are
  // released before parsing starts.
  std::string text;
  try {
    zarc_map_t archives;
    const iof_t in = archives.open_file(path, file, member_kind_t::number_words);
    if (!in || !in->is_open()) {
      SONARO_LOG(LOG_DEBUG) << "num2words dict file not found: " << path << "/" << file;
      return false;
    }
    text = read_joined_lines(*in);
  } catch (const member_over_limit_exception&) {
    return false;  // refused by name
  }
  const json_node_t doc = json_node_t::parse(text);
  if (doc.type() == json_node_t::NONE) {
    SONARO_LOG(LOG_DEBUG) << "num2words dict file has no json format: " << path << "/" << file;
    return false;
  }
  std::string features;
  // bad_key_t is not a standard exception and knows only key and section, so it is caught here,
  // where path and file can be added. The derived tables are not built in that case.
  try {
    read_sections(doc, how, out, features);
  } catch (const bad_key_t& bad) {
    const std::string where = "num2words dict file " + path + "/" + file + ": key '" + visible_text(bad.key) + "' of \"" +
                              bad.section + "\"";
    if (bad.kind == transforms_key_t::out_of_range) throw std::out_of_range(where + " is out of the int range");
    throw std::invalid_argument(where + " is not a number");
  }
  if (how.inverse_tables) {
    derive_word_kinds(out);
    derive_inverse_tables(out);
    if (!features.empty()) features += ", INVERSED NORMALIZATION";
  }
  if (!features.empty()) SONARO_LOG(LOG_INFO) << "Transform dict is loaded. Supported features: " << features;
  // A JSON object with none of the known sections also counts as loaded: the dictionary is empty
  // and nothing is logged at INFO.
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
