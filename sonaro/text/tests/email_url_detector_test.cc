/*
 * Checks how the detector turns addresses into two readings: first the one with symbols spoken as
 * words, then the one with blanks in their place. The dictionary loaded by a test decides which
 * characters count as symbols, so the same kind of address splits differently from test to test.
 */
#include "sonaro/text/email_url_detector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sonaro/text/tests/text_dict_fixture.h"

namespace sonaro::testing {
namespace {

using ::testing::ElementsAre;

// Text and code come back the same for every address, so the two parts carry the result.
TEST(EmailUrlDetector, SpokenAndSilentVariants) {
  const email_url_detector_t t(shared_regexes(), load_dict("num2words_ru.json"));
  EXPECT_EQ(t.kind(), -1);
  EXPECT_EQ(t.mode(), 0);
  const struct {
    const char* text;
    const char* spoken;
    const char* silent;
  } cases[] = {
      {"ivan@mail.ru", "ivan СОБАКА mail ТОЧКА ru", "ivan mail ru"},
      {"a@b.cd", "a СОБАКА b ТОЧКА cd", "a b cd"},  // one-letter runs stay
      {"www.example.org", "www ТОЧКА example ТОЧКА org", "www example org"},
      {"http://xy.ru/a_b", "http ДВОЕТОЧИЕ СЛЭШ СЛЭШ xy ТОЧКА ru СЛЭШ a ПОДЧЕРКИВАНИЕ b", "http xy ru a b"},
      {"example.org/", "example ТОЧКА org СЛЭШ ", "example org "},  // ends with a symbol
      {"a.b@c.de", "a ТОЧКА b СОБАКА c ТОЧКА de", "a b c de"},
      // A multi-byte symbol is one whole character, and letters that share
      // its first byte are not symbols.
      {"цена€@мир.рф", "цена ЕВРО СОБАКА мир ТОЧКА рф", "цена мир рф"},
      {"№1@b.cd", "№1 СОБАКА b ТОЧКА cd", "№1 b cd"},
  };
  for (const auto& c : cases) {
    const word_transform_t r = t.transform(c.text);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.code, -1);
    EXPECT_THAT(r.parts, ElementsAre(c.spoken, c.silent)) << c.text;
  }
}

TEST(EmailUrlDetector, AdjacentSymbolsAndAddressesWithoutSymbols) {
  const email_url_detector_t t(shared_regexes(), load_dict("golden.json"));  // symbols @ # €
  // Two neighbouring symbols give two words but just one blank in the silent reading. The dot is
  // no symbol in this dictionary and stays.
  EXPECT_THAT(t.transform("a@#b.cd").parts, ElementsAre("a СОБАКА ДИЕЗ b.cd", "a b.cd"));
  // No symbol of this dictionary inside: the whole word as both parts.
  const email_url_detector_t none(shared_regexes(), load_dict("marked.json"));
  EXPECT_THAT(none.transform("ab@cd.ef").parts, ElementsAre("ab@cd.ef", "ab@cd.ef"));
}

// The code is -1 for addresses as well, so empty parts are what tells a caller that nothing was
// detected. "a@b" has the sign but no dot after it.
TEST(EmailUrlDetector, OtherTextsHaveNoParts) {
  const email_url_detector_t t(shared_regexes(), load_dict("num2words_ru.json"));
  for (const char* text : {"", "hello", "a@b", "12.5", "привет"}) {
    const word_transform_t r = t.transform(text);
    EXPECT_EQ(r.text, text);
    EXPECT_TRUE(r.parts.empty()) << text;
    EXPECT_EQ(r.code, -1);
  }
}

}  // namespace
}  // namespace sonaro::testing
