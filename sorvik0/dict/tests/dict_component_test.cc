// The "dict" model component of the legacy generation, made from archives
// packed by zarc through the legacy component factory's creator.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dict_test_archive.h"
#include "sonaro/core/component_factory.h"
#include "sonaro/core/exceptions.h"
#include "sorvik0/dict/dict_cache.h"

namespace sonaro {
namespace {

using dict_test::has_line;
using dict_test::pack;
using testing::captured_log_t;

// Builds dictionary components through make_dict_cache from one small archive and checks what they
// hold, which parameters are refused, and how build_from_vocabulary refills a finished component.
// The archive is packed once for the suite; params() chooses the files and the marking, and make()
// runs the creator on them, so tests share files but not components. Expected ids follow from the
// symbol order: SIL 0 and UNK 1 come first, then the file's names, with a "_E" twin after each
// added name when word ends are marked.
class DictComponent : public ::testing::Test {
 protected:
  // "ab" stands on two lines of ru.dic so that one entry gets two transcriptions, {2, 3} and {3}.
  // lmx.dic has no symbol file of its own because it serves just as an extra word list.
  static void SetUpTestSuite() {
    pack("dict_model.zarc", {{"ru.sym", "A\nB\n"},
                             {"ru.dic", "ab A B\nba B A\nab B\n"},
                             {"ru.gr2sym", "a A\nb B\n"},
                             {"other.sym", "B\nA\n"},
                             {"lmx.dic", "abq A B\nzz B\n"}});
  }

  static std::shared_ptr<dict_extra_params_t> params(const std::string& dict_name, const std::string& sym_file = "",
                                                     bool mark_end = false) {
    auto p = std::make_shared<dict_extra_params_t>();
    p->dict_name = dict_name;
    p->sym_file = sym_file;
    p->mark_end = mark_end;
    return p;
  }

  // `name` ends up in the tag, while the files are found by the parameters' dict_name: with the
  // default name "ru", params("absent") still fails. A component of another type would come back
  // as null from the cast.
  static std::shared_ptr<dict_cache_t> make(std::shared_ptr<component_extra_params_t> p,
                                            const std::string& name = "ru") {
    return std::dynamic_pointer_cast<dict_cache_t>(make_dict_cache(name, "dict_model.zarc", nullptr, std::move(p)));
  }
};

TEST_F(DictComponent, LoadsTheModelFiles) {
  captured_log_t log;
  const auto component = make(params("ru"));
  ASSERT_NE(component, nullptr);
  EXPECT_EQ(component->tag(), "DICT/ru");
  EXPECT_EQ(component->kind(), 3);
  ASSERT_NE(component->dict, nullptr);
  EXPECT_EQ(component->dict->words_count(), 2u);
  // Index 1 asks for the second transcription of "ab", the line "ab B", and B has id 3 here.
  EXPECT_EQ(component->dict->transcribe("AB", false, 1), (dict_t::transcription_t{3}));
  EXPECT_FALSE(component->dict->mark_end);
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT/ru loading dict from model..."));
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT/ru is loaded from model. Words count: 2"));
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT: syms are loaded from sym file: ru.sym.sym"));
}

TEST_F(DictComponent, SymbolFileAndWordEndMarkingFromTheParameters) {
  struct row_t {
    const char* sym_file;
    bool mark_end;
    dict_t::transcription_t ab;  // the first transcription of "ab"
  };
  // ru.dic spells "ab" as A B. With marking the last symbol gives way to its twin, so B 4 becomes
  // B_E 5. The rules file names A and B in the same order as ru.sym, hence the equal ids.
  const std::vector<row_t> rows = {
      {"", false, {2, 3}},           // ru.sym: A 2, B 3
      {"other.sym", false, {3, 2}},  // B 2, A 3
      {"ru.gr2sym", false, {2, 3}},
      {"ru.gr2sym", true, {2, 5}},   // A 2, A_E 3, B 4, B_E 5
      {"", true, {2, 5}},
  };
  for (const row_t& row : rows) {
    const auto component = make(params("ru", row.sym_file, row.mark_end));
    EXPECT_EQ(component->dict->transcribe("ab", false, 0), row.ab) << row.sym_file << " " << row.mark_end;
    EXPECT_EQ(component->dict->mark_end, row.mark_end);
  }
}

// The text of the incorrect_use_exception that making a component with `p`
// throws; "made" when it is made.
std::string refusal(std::shared_ptr<component_extra_params_t> p) {
  try {
    make_dict_cache("ru", "dict_model.zarc", nullptr, std::move(p));
  } catch (const incorrect_use_exception& e) {
    return e.what();
  }
  // No expected message reads "made", so a creator that accepts bad parameters fails the
  // comparison.
  return "made";
}

TEST_F(DictComponent, MissingOrForeignParametersAreRefused) {
  EXPECT_EQ(refusal(nullptr), "dict_cache_t params is nullptr");
  // Parameters meant for another component kind get the same answer as a null pointer.
  EXPECT_EQ(refusal(std::make_shared<dnet_extra_params_t>("ru")), "dict_cache_t params is nullptr");
}

TEST_F(DictComponent, ComponentThatIsNoLanguageModelIsRefused) {
  auto p = params("ru");
  // A dictionary component stands where a language model belongs. The dictionary files themselves
  // are present, so the refusal comes from this field alone.
  p->lm_component = make(params("ru"));
  EXPECT_EQ(refusal(p), "lm_cache or lm are nullptr. Please check config and model");
}

// The dictionary half of building from a language model's vocabulary.
TEST_F(DictComponent, VocabularyByRulesThenTheWordList) {
  const auto component = make(params("ru"));
  // Words are spelled upper-cased, so the rules are of capitals.
  const auto rules = std::make_shared<gr2sym_list_t>(gr2sym_list_t{{u'A', "A"}, {u'B', "B"}});
  captured_log_t log;
  // The rules spell "ab" and "ba"; Q and Z have no rule, so "abq" and "zz" must come from lmx.dic.
  // That gives the counts 2 and then 4 in the log.
  ASSERT_TRUE(component->build_from_vocabulary({"ab", "ba", "abq", "zz"}, rules, *params("lmx")));
  auto& dict = *component->dict;
  EXPECT_EQ(dict.words_count(), 4u);
  EXPECT_EQ(dict.transcribe("ab", false, 0), (dict_t::transcription_t{2, 5}));  // A, B_E: marked
  EXPECT_EQ(dict.transcribe("abq", false, 0), (dict_t::transcription_t{2, 4}));  // from the list, unmarked
  EXPECT_EQ(dict.transcribe("zz", false, 0), (dict_t::transcription_t{4}));
  EXPECT_FALSE(dict.mark_end);
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT/ru is created from LM unigrams. Words count: 2"));
  EXPECT_TRUE(has_line(log, LOG_INFO, "DICT/ru extended from dict file. Words count: 4"));
}

TEST_F(DictComponent, VocabularyWithoutWordsFallsBack) {
  const auto component = make(params("ru"));
  captured_log_t log;
  EXPECT_FALSE(component->build_from_vocabulary({"ab"}, nullptr, *params("lmx")));
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: graphemes to symbols dict is not loaded. Extension is impossible."));
  const auto rules = std::make_shared<gr2sym_list_t>(gr2sym_list_t{{u'A', "A"}});
  // Rules exist this time, but none for B, so not one word can be spelled and the build reports
  // false, as it does for an empty vocabulary.
  EXPECT_FALSE(component->build_from_vocabulary({"b", "bb"}, rules, *params("lmx")));
  EXPECT_FALSE(component->build_from_vocabulary({}, rules, *params("lmx")));
}

TEST_F(DictComponent, MissingFilesThroughTheFactory) {
  EXPECT_THROW(make(params("absent")), model_not_found_exception);
  component_factory_t::register_creator("dict", make_dict_cache);
  const component_factory_t factory;
  captured_log_t log;
  // The creator called directly throws; through the factory the same failure becomes a null
  // pointer and a logged reason. The log capture starts after the direct call, so the line checked
  // next belongs to produce().
  EXPECT_EQ(factory.produce("dict", "absent", "dict_model.zarc", nullptr, params("absent")), nullptr);
  EXPECT_TRUE(has_line(log, LOG_ERROR, "DICT: phone file not found: absent.sym"));
  const auto made = factory.produce("dict", "ru", "dict_model.zarc", nullptr, params("ru"));
  ASSERT_NE(std::dynamic_pointer_cast<dict_cache_t>(made), nullptr);
  EXPECT_EQ(made->tag(), "DICT/ru");
}

}  // namespace
}  // namespace sonaro
