// Date and telephone readings of the Russian numbers-to-words transformer.

#include <array>

#include "sonaro/text/num_to_ru_transformer.h"
#include "sonaro/text/transforms_dict.h"
#include "sonaro/text/transforms_regex.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Subscriber groupings 3-2-2, 2-2-3 and 2-3-2 as [first, end) positions
// counted from the area code's first digit.
constexpr std::array<std::array<std::size_t, 6>, 3> phone_groupings = {{
    {3, 6, 6, 8, 8, 10},
    {3, 5, 5, 7, 7, 10},
    {3, 5, 5, 8, 8, 10},
}};

}  // namespace

int32_t num_to_ru_transformer_t::digits_value(const std::vector<int32_t>& digits, std::size_t first,
                                              std::size_t end) {
  // The end is clamped to the digits present. Leading zeros vanish in the value, {0, 4, 5} giving
  // 45, so a caller that needs them said must do it itself. The calls in telephone_to_words cover
  // at most three digits, which keeps the result below 1000.
  end = std::min(end, digits.size());
  int32_t value = 0;
  for (std::size_t i = first; i < end; ++i) value = value * 10 + digits[i];
  return value;
}

std::vector<std::string> num_to_ru_transformer_t::date_to_words(int32_t day, int32_t month, int32_t year) const {
  const std::string day_words = spell_number(day, true, true);
  const auto month_ordinal = dict->ordinals.find(month);
  if (month_ordinal == dict->ordinals.end() || dict->months.empty() || month < 1 ||
      static_cast<std::size_t>(month) > dict->months.size())
    return {};
  const std::string month_name = inflect(dict->months[month - 1], "mascsinggent");
  const std::string year_words = spell_number(year, true, true);
  std::vector<std::string> out;
  // A full run gives six variants: a nominative day with two year cases and two month readings
  // makes four, a genitive day with its genitive year makes two. The second entry is the one with
  // the month's name, which transform shows as its debug example.
  for (const std::string day_tag : {"neutsingnomn", "neutsinggent"}) {
    const std::string d = inflect(day_words, day_tag);
    const std::string m = inflect(month_ordinal->second, day_tag);
    for (const std::string year_tag : {"mascsingnomn", "mascsinggent"}) {
      // A genitive day takes only a genitive year.
      if (day_tag.find("gent") != std::string::npos && year_tag.find("gent") == std::string::npos) continue;
      const std::string y = inflect(year_words, year_tag);
      out.push_back(d + " " + m + " " + y);
      out.push_back(d + " " + month_name + " " + y);
    }
  }
  return out;
}

std::vector<std::string> num_to_ru_transformer_t::telephone_to_words(const std::string& text) const {
  std::string plus;
  if (!text.empty() && text[0] == '+')
    if (const auto it = dict->symbols.find("+"); it != dict->symbols.end()) plus = it->second + " ";
  std::vector<int32_t> digits;
  for (auto m = regexes->digit.search(text); m; m = regexes->digit.search(text, m->position + m->length))
    digits.push_back(text[m->position] - '0');

  // The digit-by-digit reading comes first and is the sole one unless there are 11 to 13 digits,
  // that is a country code of one to three digits before ten others.
  std::string by_digit = plus;
  for (int32_t d : digits) by_digit += spell_number(d, false, true);
  if (!by_digit.empty()) by_digit.pop_back();
  std::vector<std::string> out{by_digit};
  if (digits.size() < 11 || digits.size() > 13) return out;

  // Country and area codes are said as whole numbers; in the subscriber
  // groups every leading zero is said.
  const std::size_t c = digits.size() - 10;
  // For 81234567890, c is 1: the prefix says 8 and 123, and the groupings then say 456 78 90, 45
  // 67 890 and 45 678 90.
  const std::string prefix =
      plus + spell_number(digits_value(digits, 0, c), false, true) + spell_number(digits_value(digits, c, c + 3), false, true);
  const auto zero = dict->units.find(0);
  for (const auto& grouping : phone_groupings) {
    std::string s = prefix;
    for (std::size_t r = 0; r < grouping.size(); r += 2) {
      const std::size_t first = c + grouping[r];
      const std::size_t end = c + grouping[r + 1];
      // A group 05 says zero here and then 5 below. A group 00 says two zeros here, and its value
      // of 0 skips the spelling below, which would add a third.
      for (std::size_t i = first; i < end && digits[i] == 0 && zero != dict->units.end(); ++i) s += zero->second + " ";
      if (const int32_t value = digits_value(digits, first, end); value != 0) s += spell_number(value, false, true);
    }
    out.push_back(s);
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
