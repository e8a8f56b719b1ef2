#pragma once
// Russian numbers-to-words (see num2words.h for the factory). All words come
// from the dictionary; this class knows only the structure of Russian
// numerals: groups of three digits, orders of a thousand with their gender
// and plural class, ordinals, and inflection through the dictionary's forms.
// Missing dictionary entries never throw: what cannot be spelled comes back
// as the text itself.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sonaro/text/text_transformer.h"

namespace sonaro {

class num_to_ru_transformer_t : public text_transformer_t {
 public:
  static constexpr int max_day = 31;
  static constexpr int month_count = 12;
  static constexpr int first_full_year = 1900;
  static constexpr int last_full_year = 2100;
  static constexpr int last_short_year = 99;

  num_to_ru_transformer_t(std::shared_ptr<const transforms_regex_t> regexes_,
                          std::shared_ptr<const transforms_dict_t> dict_);

  word_transform_t transform(std::string text) const override;
  int32_t kind() const override { return 1; }

  // Every word followed by a blank, highest order first; "" when an order
  // or a number word is missing. The magnitude is taken in 64 bits, so
  // INT32_MIN is spelled too.
  std::string spell_number(int32_t value, bool ordinal, bool order_zero_gender) const;
  // 0..999 in words without a final blank; `plural` gets its plural class.
  std::string spell_group(int32_t group, int32_t gender, bool ordinal, int32_t& plural) const;
  // 0 one (1, 21), 1 few (2..4, 22), 2 many (0, 5..20, 25).
  static int32_t plural_form(int64_t n);
  // The form of the text's last word for `tag`; the text itself when the
  // dictionary lacks it. A compound ordinal of an order ("ДВУХТЫСЯЧНЫЙ")
  // takes the form of its order's ordinal word.
  std::string inflect(const std::string& text, const std::string& tag) const;
  // A whole 32-bit integer text in words; longer numbers digit by digit; ""
  // for anything else.
  std::string number_text_to_words(const std::string& text, bool order_zero_gender) const;
  // An integer or a decimal ("3,25") without its symbol: 0 or 1 variants.
  std::vector<std::string> number_token_to_words(const std::string& text) const;

  // Six variants of a date (ordinal day; month as an ordinal or by name;
  // ordinal year; nominative and genitive), none without the month's words.
  std::vector<std::string> date_to_words(int32_t day, int32_t month, int32_t year) const;
  // Digit by digit, plus three groupings for numbers of 11 to 13 digits.
  std::vector<std::string> telephone_to_words(const std::string& text) const;
  // The number whose digits are digits[first, end); 0 when end <= first.
  static int32_t digits_value(const std::vector<int32_t>& digits, std::size_t first, std::size_t end);

 private:
  std::string spell_magnitude(int64_t magnitude, bool negative, bool ordinal, bool order_zero_gender) const;
  // The group's words as the first part of a compound ordinal ("ДВУХ",
  // "ДВАДЦАТИОДНО", "СТО"), run together.
  std::string compound_prefix(const std::string& group_words) const;
  // The form of one word, compound ordinals included; nullptr when missing.
  const std::string* word_form(const std::string& word, const std::string& tag, std::string& compound) const;
  // `negated`: the text's minus sign was taken off as its symbol.
  std::string integer_words(const std::string& text, bool order_zero_gender, bool negated) const;
  std::vector<std::string> number_token_words(const std::string& text, bool negated) const;
  std::vector<std::string> plain_to_words(const std::string& text) const;
};

}  // namespace sonaro
