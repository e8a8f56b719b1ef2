/*
 * Builds two byte-level grammars that work as a pair: the tagger turns raw text into a string of
 * "tokens { ... }" groups, and the verbaliser turns one such group into Russian words. The small
 * builders below are combined by sequence and choice into numbers, ordinals and dates. The quoted
 * field syntax is the contract between the two sides, so a change to a field name, blank or brace
 * on one side must be matched on the other.
 */
#include "kolvar/normalizer/tests/russian_grammar.h"

#include <string>
#include <vector>

#include <fst/union.h>

namespace tts::normalizer::grammar_kit {

namespace {

Grammar insert(std::string_view text) { return rewrite("", text); }

// Digit strings "first", "first+1", ... written as `words`.
Grammar digit_table(int first, const std::vector<std::string>& words) {
  // The first entry seeds the table, so `words` must not be empty; Union then adds each further
  // entry to it in place.
  Grammar table = rewrite(std::to_string(first), words[0]);
  for (size_t i = 1; i < words.size(); ++i) fst::Union(&table, rewrite(std::to_string(first + static_cast<int>(i)), words[i]));
  return table;
}

Grammar digit() {
  return byte_class([](unsigned char b) { return b >= '0' && b <= '9'; });
}

Grammar units() {
  return digit_table(1, {"один", "два", "три", "четыре", "пять", "шесть", "семь", "восемь", "девять"});
}

Grammar teens() {
  return digit_table(10, {"десять", "одиннадцать", "двенадцать", "тринадцать", "четырнадцать", "пятнадцать",
                          "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"});
}

// The tens digit 2-9.
Grammar tens() {
  return digit_table(2, {"двадцать", "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят",
                         "девяносто"});
}

Grammar hundreds() {
  return digit_table(1, {"сто", "двести", "триста", "четыреста", "пятьсот", "шестьсот", "семьсот", "восемьсот",
                         "девятьсот"});
}

Grammar two_digits() {
  // Round tens drop their zero, as in "40" to "сорок"; otherwise the blank between the two words
  // is inserted, as in "42" to "сорок два".
  return any_of({teens(), seq({tens(), drop("0")}), seq({tens(), insert(" "), units()})});
}

Grammar cardinal() {
  // "250" is "двести", a blank and "пятьдесят"; "101" drops its middle zero to give "сто один".
  const Grammar three_digits =
      seq({hundreds(), any_of({drop("00"), seq({drop("0"), insert(" "), units()}), seq({insert(" "), two_digits()})})});
  // A leading zero has no reading here: "0" is accepted alone, "05" is not.
  return any_of({rewrite("0", "ноль"), units(), two_digits(), three_digits});
}

// 01-99 as a genitive ordinal ("двенадцатого", "двадцать четвёртого").
Grammar ordinal_genitive() {
  const Grammar ordinal_units = digit_table(
      1, {"первого", "второго", "третьего", "четвёртого", "пятого", "шестого", "седьмого", "восьмого", "девятого"});
  const Grammar ordinal_teens =
      digit_table(10, {"десятого", "одиннадцатого", "двенадцатого", "тринадцатого", "четырнадцатого", "пятнадцатого",
                       "шестнадцатого", "семнадцатого", "восемнадцатого", "девятнадцатого"});
  const Grammar ordinal_tens = digit_table(2, {"двадцатого", "тридцатого", "сорокового", "пятидесятого",
                                               "шестидесятого", "семидесятого", "восьмидесятого", "девяностого"});
  return any_of({seq({drop("0"), ordinal_units}), ordinal_teens, seq({ordinal_tens, drop("0")}),
                 seq({tens(), insert(" "), ordinal_units})});
}

Grammar month_genitive() {
  Grammar months = rewrite("01", "января");
  const char* names[] = {"февраля", "марта", "апреля", "мая", "июня", "июля", "августа", "сентября", "октября",
                         "ноября", "декабря"};
  for (int m = 2; m <= 12; ++m) {
    // The names start at February, hence the offset: m = 5 maps "05" to names[3], "мая".
    fst::Union(&months, rewrite((m < 10 ? "0" : "") + std::to_string(m), names[m - 2]));
  }
  return months;
}

Grammar year_genitive() {
  // "2000" needs its own form because ordinal_genitive() does not accept "00"; "2024" becomes "две
  // тысячи двадцать четвёртого года".
  return seq({drop("20"), any_of({rewrite("00", "двухтысячного"), seq({insert("две тысячи "), ordinal_genitive()})}),
              insert(" года")});
}

Grammar letter() {
  // Cyrillic letters are two bytes in UTF-8, both at or above 0x80, so a word is matched bytewise;
  // other non-ASCII characters pass too.
  return byte_class([](unsigned char b) { return b >= 0x80 || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); });
}

}  // namespace

Grammar russian_tagger() {
  const Grammar word = seq({insert("tokens { name: \""), plus(letter()), insert("\" }")});
  // Digit runs of any length are tagged, though cardinal() reads only 0-999.
  const Grammar number = seq({insert("tokens { cardinal { integer: \""), plus(digit()), insert("\" } }")});
  const Grammar date = seq({insert("tokens { date { day: \""), digit(), digit(), drop("."), insert("\" month: \""),
                            digit(), digit(), drop("."), insert("\" year: \""), digit(), digit(), digit(), digit(),
                            insert("\" } }")});
  const Grammar abbreviation = rewrite("т.д.", "tokens { name: \"так далее\" }");
  // The inserted leading blank separates this token from the one before, since the text has none
  // there.
  const Grammar punctuation = seq({insert(" tokens { name: \""), any_of({accept(","), accept(".")}), insert("\" }")});
  const Grammar item = seq({any_of({word, number, date, abbreviation}), star(punctuation)});
  return seq({item, star(seq({accept(" "), item}))});
}

Grammar russian_verbalizer() {
  const Grammar name = seq({drop("tokens { name: \""),
                            plus(byte_class([](unsigned char b) { return b != '"'; })), drop("\" }")});
  const Grammar number = seq({drop("tokens { cardinal { integer: \""), cardinal(), drop("\" } }")});
  const Grammar date = seq({drop("tokens { date { day: \""), ordinal_genitive(), drop("\" month: \""), insert(" "),
                            month_genitive(), drop("\" year: \""), insert(" "), year_genitive(), drop("\" } }")});
  return any_of({name, number, date});
}

}  // namespace tts::normalizer::grammar_kit
