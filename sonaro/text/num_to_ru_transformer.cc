/*
 * Spells numbers, dates and telephone numbers in Russian from dictionary words. transform tries
 * the telephone pattern first, then the date, and otherwise reads a plain number with an optional
 * symbol at one end. These paths meet in spell_magnitude, which takes three digits at a time from
 * the lowest group up, and in inflect, which puts the last word of a phrase into another form.
 * Intermediate texts may carry extra blanks where a group is empty. An empty result from the plain
 * path means there is no reading, and transform then returns the input text as the single variant.
 */
#include "sonaro/text/num_to_ru_transformer.h"

#include <algorithm>
#include <cctype>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/text/language_id.h"
#include "sonaro/text/num2words.h"
#include "sonaro/text/text_utf8_char.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// The key is 64 bits wide because powers of a thousand can pass the 32-bit range; such a key
// counts as absent instead of being narrowed to a different one. The result points into the map,
// or is null when there is no entry.
const std::string* find_word(const std::unordered_map<int32_t, std::string>& map, int64_t key) {
  if (key < INT32_MIN || key > INT32_MAX) return nullptr;
  const auto it = map.find(static_cast<int32_t>(key));
  return it == map.end() ? nullptr : &it->second;
}

void append_word(std::string& out, const std::string& word) {
  if (!out.empty()) out += ' ';
  out += word;
}

// The plural class of a number text by its last two digits, as a noun after
// it hears it; texts that do not end in a digit count as many.
int32_t plural_class_of_text(const std::string& text) {
  // At most two digits are read, from the end: "121" gives 21 and class 0, "11" gives 11 and class
  // 2. A non-digit in second place ends the scan, so "-1" counts as 1.
  int32_t last_two = 0, scale = 1;
  for (auto it = text.rbegin(); it != text.rend() && scale <= 10; ++it, scale *= 10) {
    if (!std::isdigit(static_cast<unsigned char>(*it))) {
      if (scale == 1) return 2;
      break;
    }
    last_two += (*it - '0') * scale;
  }
  return num_to_ru_transformer_t::plural_form(last_two);
}

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// too_large still means a well-formed integer, which integer_words reads digit by digit, while
// not_int gives no reading.
enum class int_text { ok, not_int, too_large };

// The standard base-10 conversion of a whole text: leading white space, one
// sign, digits, nothing after them.
int_text read_int_text(const std::string& text, int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t first_digit = i;
  int64_t magnitude = 0;
  bool too_large = false;
  // The magnitude stops growing once it passes 2^31, so a long digit string cannot overflow it.
  // The scan still goes on to the end, because a stray character after many digits must give
  // not_int and not too_large.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (!too_large) magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > int64_t{INT32_MAX} + 1) too_large = true;
  }
  if (i == first_digit || i != text.size()) return int_text::not_int;
  // The value is set for too_large as well: integer_words compares it with 2^31 to recognise the
  // lowest 32-bit number after its minus was removed.
  value = negative ? -magnitude : magnitude;
  if (too_large || value > INT32_MAX || value < INT32_MIN) return int_text::too_large;
  return int_text::ok;
}

}  // namespace

num_to_ru_transformer_t::num_to_ru_transformer_t(std::shared_ptr<const transforms_regex_t> regexes_,
                                                 std::shared_ptr<const transforms_dict_t> dict_)
    : text_transformer_t(std::move(regexes_), std::move(dict_)) {}

// Class 0 goes with 1, 21 and 101, class 1 with 2 to 4 and 22 to 24, class 2 with the rest,
// including 0 and 11 to 14. The class is also the index into an order's names.
int32_t num_to_ru_transformer_t::plural_form(int64_t n) {
  const int64_t last = n % 10;
  const int64_t last_two = n % 100;
  if (last == 1 && last_two != 11) return 0;
  if (last >= 2 && last <= 4 && (last_two < 10 || last_two >= 20)) return 1;
  return 2;
}

// Spells 1 to 999; a group outside that range, zero included, gives empty text and plural class 2.
// With ordinal set, the last spoken word alone turns ordinal: in 121 the hundred and the twenty
// stay cardinal. A missing ordinal falls back to the cardinal word, whereas a missing cardinal
// drops the whole group and logs its number.
std::string num_to_ru_transformer_t::spell_group(int32_t group, int32_t gender, bool ordinal,
                                                 int32_t& plural) const {
  plural = 2;
  if (group <= 0 || group > 999) return {};
  plural = plural_form(group);
  const auto missing = [](int32_t number) {
    SONARO_LOG(LOG_ERROR) << "Num transform is not found number info " << number;
    return std::string();
  };
  std::string out;
  const int32_t hundreds = group / 100;
  const int32_t rest = group % 100;
  if (hundreds > 0) {
    const std::string* ord = ordinal && rest == 0 ? find_word(dict->ordinals, 100 * hundreds) : nullptr;
    const std::string* word = ord ? ord : find_word(dict->units, 100 * hundreds);
    if (!word) return missing(100 * hundreds);
    append_word(out, *word);
  }
  // Ten to nineteen are single dictionary words, handled in the else branch; other remainders are
  // put together from tens and ones.
  if (rest < 10 || rest > 19) {
    const int32_t tens = rest / 10;
    if (tens > 0) {
      const std::string* ord = ordinal && group % 10 == 0 ? find_word(dict->ordinals, 10 * tens) : nullptr;
      const std::string* word = ord ? ord : find_word(dict->units, 10 * tens);
      if (!word) return missing(10 * tens);
      append_word(out, *word);
    }
    const int32_t ones = group % 10;
    if (ones > 0) {
      const std::string* word = find_word(dict->units, ones);
      if (!word) return missing(ones);
      if (const std::string* ord = ordinal ? find_word(dict->ordinals, ones) : nullptr) {
        append_word(out, *ord);
      } else {
        // A units entry may list forms by gender, separated by semicolons, and gender is the index
        // into that list.
        const std::vector<std::string> variants = split_string(*word, ";");
        const bool pick = variants.size() >= 2 && gender >= 0 && static_cast<std::size_t>(gender) < variants.size();
        append_word(out, pick ? variants[gender] : *word);
      }
    }
  } else {
    const std::string* ord = ordinal ? find_word(dict->ordinals, rest) : nullptr;
    const std::string* word = ord ? ord : find_word(dict->units, rest);
    if (!word) return missing(rest);
    append_word(out, *word);
  }
  return out;
}

// The value is widened before it is negated, since 2147483648, the magnitude of the lowest 32-bit
// number, does not fit in 32 bits.
std::string num_to_ru_transformer_t::spell_number(int32_t value, bool ordinal, bool order_zero_gender) const {
  return spell_magnitude(value < 0 ? -int64_t{value} : int64_t{value}, value < 0, ordinal, order_zero_gender);
}

// Words are collected back to front, lowest group first and an order's name before its number,
// then joined in reverse. Ordinal 2021: group 21 gives ДВАДЦАТЬ ПЕРВЫЙ and clears the ordinal
// flag, then group 2 is spelt as a cardinal with the name for thousands, so the result reads
// thousands first.
std::string num_to_ru_transformer_t::spell_magnitude(int64_t n, bool negative, bool ordinal,
                                                     bool order_zero_gender) const {
  // Zero has no non-empty group, so the loop below would leave it without a word.
  if (n == 0)
    if (const std::string* zero = find_word(dict->units, 0)) return *zero + " ";
  int32_t e = 0;
  int64_t power = 1;  // 10^e
  std::vector<std::string> words;
  while (n > 0) {
    const auto order = dict->orders.find(e);
    // A number whose order is absent from the dictionary is refused as a whole; groups already
    // spelt are thrown away.
    if (order == dict->orders.end()) {
      SONARO_LOG(LOG_ERROR) << "Num transform is not support order bigger than " << e - 3;
      return {};
    }
    // Without order_zero_gender the lowest group takes form 0 instead of its order's gender, as
    // number_token_words asks for both parts of a decimal. Higher groups keep their order's
    // gender.
    const int32_t gender = e == 0 && !order_zero_gender ? 0 : order->second.gender;
    const auto group = static_cast<int32_t>(n % 1000);
    n /= 1000;
    // An ordinal is ordinal only in its lowest non-empty group.
    const bool below_empty = ordinal && e > 0 && !words.empty() && words.back().empty();
    int32_t plural = 2;
    const std::string s = spell_group(group, gender, ordinal && !below_empty, plural);
    const std::string* order_ordinal = ordinal && e > 0 ? find_word(dict->ordinals, power) : nullptr;
    // An empty group above the units must not say its order's name: 1000005 has no thousands. The
    // empty word pushed here becomes one of the extra blanks.
    if (s.empty() && e > 0) {
      words.push_back(s);
    } else if (order_ordinal) {
      // A whole order's ordinal is one word: ТЫСЯЧНЫЙ, ДВУХТЫСЯЧНЫЙ.
      words.push_back(group == 1 ? *order_ordinal : compound_prefix(s) + *order_ordinal);
    } else {
      const auto& names = order->second.names;
      words.push_back(static_cast<std::size_t>(plural) < names.size() ? names[plural] : std::string());
      words.push_back(s);
    }
    e += 3;
    power *= 1000;
    // Also after a whole order said by its ordinal word alone (1000th): the
    // groups above it are cardinal.
    if (!s.empty()) ordinal = false;
  }
  // Pushed last, so the minus is said first.
  if (negative)
    if (const auto minus = dict->symbols.find("-"); minus != dict->symbols.end()) words.push_back(minus->second);
  std::string out;
  for (auto it = words.rbegin(); it != words.rend(); ++it) out += *it + " ";
  return out;
}

// Joins a group's words without blanks to stand before an order's ordinal: the two of 2000 becomes
// genitive ДВУХ, giving ДВУХТЫСЯЧНЫЙ. The word for one is compared with all its gender forms,
// since the group was spelt in the order's gender.
std::string num_to_ru_transformer_t::compound_prefix(const std::string& group_words) const {
  const std::string* one = find_word(dict->units, 1);
  const std::vector<std::string> ones = one ? split_string(*one, ";") : std::vector<std::string>{};
  std::string out;
  for (const auto& w : split_string(group_words, " ")) {
    if (std::find(ones.begin(), ones.end(), w) != ones.end()) {
      out += inflect(w, "neutsingnomn");  // ОДНО
    } else if (ends_with(w, "О")) {
      out += w;  // СТО, ДЕВЯНОСТО join as they are
    } else {
      out += inflect(w, "gent");
    }
  }
  return out;
}

// Forms are keyed by word and tag run together. Compounds such as ДВУХТЫСЯЧНЫЙ are made at run
// time, so when the direct lookup fails, the ordinal at the end is looked up instead and the front
// part is kept. The result points into the dictionary or at the caller's compound string, which
// must outlive its use.
const std::string* num_to_ru_transformer_t::word_form(const std::string& word, const std::string& tag,
                                                      std::string& compound) const {
  if (const auto form = dict->forms.find(word + tag); form != dict->forms.end()) return &form->second;
  int64_t power = 1000;
  for (int32_t e = 3; dict->orders.count(e); e += 3, power *= 1000) {
    const std::string* ordinal = find_word(dict->ordinals, power);
    if (!ordinal || word.size() <= ordinal->size() || !ends_with(word, *ordinal)) continue;
    const auto form = dict->forms.find(*ordinal + tag);
    if (form == dict->forms.end()) return nullptr;
    compound = word.substr(0, word.size() - ordinal->size()) + form->second;
    return &compound;
  }
  return nullptr;
}

// In a phrase the last word alone changes: ДВАДЦАТЬ ПЕРВЫЙ becomes ДВАДЦАТЬ ПЕРВОГО. When the form
// is unknown, the text is returned unchanged, so callers always have something to say.
std::string num_to_ru_transformer_t::inflect(const std::string& text, const std::string& tag) const {
  std::string compound;
  if (text.find(' ') != std::string::npos) {
    std::vector<std::string> words = split_string(text, " ");
    if (words.empty()) return text;
    const std::string* form = word_form(words.back(), tag, compound);
    if (!form) {
      SONARO_LOG(LOG_DEBUG) << "word or form not found " << words.back() << tag;
      return text;
    }
    words.back() = *form;
    std::string out;
    for (const auto& w : words) append_word(out, w);
    return out;
  }
  const std::string* form = word_form(text, tag, compound);
  if (!form) {
    SONARO_LOG(LOG_DEBUG) << "word or form not found " << text << tag;
    return text;
  }
  return *form;
}

std::string num_to_ru_transformer_t::number_text_to_words(const std::string& text, bool order_zero_gender) const {
  return integer_words(text, order_zero_gender, false);
}

std::string num_to_ru_transformer_t::integer_words(const std::string& text, bool order_zero_gender,
                                                   bool negated) const {
  int64_t value = 0;
  int_text read = read_int_text(text, value);
  // Without its minus sign, -2147483648 is 2147483648: still a 32-bit number.
  const bool int32_min = negated && read == int_text::too_large && value == int64_t{INT32_MAX} + 1;
  if (int32_min) read = int_text::ok;
  switch (read) {
    case int_text::not_int:
      SONARO_LOG(LOG_DEBUG) << "NOT INT " << text << ": invalid argument";
      return {};
    case int_text::too_large: {
      // Past 32 bits the digits are said one by one: 3000000000 is a three and nine zeros.
      std::string out;
      for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c))) out += spell_number(c - '0', false, true);
      if (!out.empty()) out.pop_back();
      return out;
    }
    case int_text::ok: break;
  }
  std::string words = spell_magnitude(value < 0 ? -value : value, value < 0, false, order_zero_gender);
  // Gaps left by missing words may leave nothing but blanks: no variant.
  if (words.find_first_not_of(' ') == std::string::npos) words.clear();
  return words;
}

std::vector<std::string> num_to_ru_transformer_t::number_token_to_words(const std::string& text) const {
  return number_token_words(text, false);
}

// Gives one variant or none. "2,5" is read as 2, the word for wholes, 5 and the tenths in the
// plural genitive. More than one separator, as in "1.2.3", gives nothing.
std::vector<std::string> num_to_ru_transformer_t::number_token_words(const std::string& text, bool negated) const {
  if (text.find_first_of(".,") == std::string::npos) {
    std::string words = integer_words(text, true, negated);
    if (words.empty()) return {};
    return {words};
  }
  const std::vector<std::string> pieces = split_string(text, ".,");
  if (pieces.size() != 2) return {};
  const std::string& whole = pieces[0];
  const std::string& fraction = pieces[1];
  const std::string a = number_text_to_words(whole, false);
  if (a.empty()) return {};
  const std::string b = number_text_to_words(fraction, false);
  if (b.empty()) return {};
  // No denominator is spelt past ten millionths: refused, as an order past
  // the dictionary's is, rather than read as two integers.
  if (fraction.size() > 7) {
    SONARO_LOG(LOG_ERROR) << "Num transform does not support a fraction of more than 7 digits: " << text;
    return {};
  }
  // The denominator is 10 to the number of leading fraction digits, an
  // ordinal that agrees with the numerator: ОДНА ДЕСЯТАЯ, ПЯТЬ ДЕСЯТЫХ.
  const auto digits = std::find_if(fraction.begin(), fraction.end(),
                                   [](char c) { return !std::isdigit(static_cast<unsigned char>(c)); }) -
                      fraction.begin();
  // Leading zeros count here though the numerator loses them: "05" is 5 over 100. The length check
  // above keeps the power within 10^7.
  int32_t power = 1;
  for (int i = 0; i < digits; ++i) power *= 10;
  const bool one_part = plural_class_of_text(fraction) == 0;
  std::string denominator;
  for (const auto& w : split_string(spell_number(power, true, true), " "))
    denominator += inflect(w, one_part ? "femnsingnomn" : "plurgent");
  std::string int_word;
  // The entry lists the form for many first and the form for one second; a single form serves
  // both.
  if (const auto spec = dict->spec_words.find("INT"); spec != dict->spec_words.end()) {
    const std::vector<std::string> forms = split_string(spec->second, ";");
    // ОДНА ЦЕЛАЯ, ДВАДЦАТЬ ОДНА ЦЕЛАЯ, but ОДИННАДЦАТЬ ЦЕЛЫХ.
    if (forms.size() == 2) int_word = plural_class_of_text(whole) == 0 ? forms[1] : forms[0];
    else if (forms.size() == 1) int_word = forms[0];
  }
  return {a + int_word + " " + b + denominator};
}

std::vector<std::string> num_to_ru_transformer_t::plain_to_words(const std::string& text) const {
  // A leading symbol is preferred to a trailing one.
  std::string symbol;
  const std::string* symbol_word = nullptr;
  for (const std::string_view end : {utf8_first_char(text), utf8_last_char(text)}) {
    if (const auto it = dict->symbols.find(std::string(end)); it != dict->symbols.end()) {
      symbol = it->first;
      symbol_word = &it->second;
      break;
    }
  }
  // Not just the end one but all copies of the symbol are removed, so "+5+" leaves "5".
  std::string number = text;
  if (symbol_word)
    for (std::size_t at = number.find(symbol); at != std::string::npos; at = number.find(symbol, at))
      number.erase(at, symbol.size());
  std::vector<std::string> parts = number_token_words(number, symbol == "-");
  if (symbol_word) {
    const bool sign = symbol == "+" || symbol == "-";
    // A word after the number agrees with it: ОДИН ПРОЦЕНТ, ДВА ПРОЦЕНТА,
    // ПЯТЬ ПРОЦЕНТОВ; after a fraction, ПРОЦЕНТА.
    static constexpr const char* agreement[] = {"singnomn", "singgent", "plurgent"};
    const bool fraction = number.find_first_of(".,") != std::string::npos;
    const std::string after = sign ? std::string() : inflect(*symbol_word, agreement[fraction ? 1 : plural_class_of_text(number)]);
    // A plus or minus word goes in front even when the sign stood at the end of the text; other
    // symbols are said after the number.
    for (auto& p : parts) p = sign ? *symbol_word + " " + p : p + " " + after;
  }
  if (!parts.empty() && log_t::instance().enabled(LOG_DEBUG))
    SONARO_LOG(LOG_DEBUG) << "Num transform example: " << text << " is " << parts[0];
  return parts;
}

word_transform_t num_to_ru_transformer_t::transform(std::string text) const {
  word_transform_t r{text, {}, kind()};
  if (text.empty()) return r;
  // A text that fits both patterns is read as a telephone number.
  const bool phone = regexes->phone.matches(text);
  const bool date = !phone && regexes->date.matches(text);
  const auto example = [&r] { return r.parts.size() > 1 ? r.parts[1] : r.parts[0]; };
  bool read = false;
  if (date) {
    const char separator = text.find('.') != std::string::npos   ? '.'
                           : text.find('-') != std::string::npos ? '-'
                                                                 : '/';
    const std::vector<std::string> pieces = split_string(text, std::string(1, separator));
    int64_t day = 0, month = 0, year = 0;
    // A date-shaped text with a part out of range, such as month 13, leaves read false and falls
    // through to the plain number reading. Once the parts are accepted, that fallback is closed
    // even if date_to_words finds no words.
    if (pieces.size() == 3 && read_int_text(pieces[0], day) == int_text::ok &&
        read_int_text(pieces[1], month) == int_text::ok && read_int_text(pieces[2], year) == int_text::ok &&
        day >= 1 && day <= max_day && month >= 1 && month <= month_count &&
        ((year >= first_full_year && year <= last_full_year) || (year >= 0 && year <= last_short_year))) {
      r.parts = date_to_words(static_cast<int32_t>(day), static_cast<int32_t>(month), static_cast<int32_t>(year));
      if (!r.parts.empty()) SONARO_LOG(LOG_DEBUG) << "Date transform example: " << text << " is " << example();
      read = true;
    }
  } else if (phone) {
    r.parts = telephone_to_words(text);
    if (!r.parts.empty()) SONARO_LOG(LOG_DEBUG) << "Telephone transform example: " << text << " is " << example();
    read = true;
  }
  if (!read) r.parts = plain_to_words(text);
  // A non-empty text thus has at least one variant, so its caller may take parts[0]; an empty text
  // returned earlier with none.
  if (r.parts.empty()) r.parts.push_back(text);
  return r;
}

std::shared_ptr<text_transformer_t> make_num2words_transformer(int32_t language,
                                                               std::shared_ptr<const transforms_regex_t> regexes,
                                                               std::shared_ptr<const transforms_dict_t> dict) {
  if (language == lang_ru_ru) return std::make_shared<num_to_ru_transformer_t>(std::move(regexes), std::move(dict));
  if (language == lang_en_us) throw incorrect_use_exception("en_US num2words processor is not implemented");
  throw incorrect_use_exception("Check language parameters");
}

SONARO_PROFILE_END
}  // namespace sonaro
