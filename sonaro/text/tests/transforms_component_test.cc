/*
 * Builds the transforms component directly and through the component factory, with dictionaries
 * read as members of one fixture archive. The archive goes in as the component's path, while the
 * member name travels in the params object. Built directly, a refused input surfaces as an
 * exception whose type, and mostly its text, is checked. Through the factory a refusal gives an
 * empty pointer and a log line instead.
 */
#include "sonaro/text/transforms_component.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/text/tests/text_dict_fixture.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/text/text_registration.h"

namespace sonaro::testing {
namespace {

std::shared_ptr<transforms_params_t> params_for(const std::string& member) {
  auto params = std::make_shared<transforms_params_t>();
  params->name = member;
  return params;
}

TEST(TransformsComponent, LoadsItsDictionary) {
  const transforms_component_t c("base_pp", dict_archive(), nullptr, params_for("num2words_ru.json"));
  EXPECT_EQ(c.name, "base_pp");
  EXPECT_EQ(c.path, dict_archive());
  EXPECT_EQ(c.tag(), "TRANSFORMS/base_pp: ");
  EXPECT_EQ(c.kind(), 3);
  ASSERT_TRUE(c.dict);
  EXPECT_EQ(c.dict->cardinal_words.at("ДВАДЦАТЬ"), 20);
}

TEST(TransformsComponent, Failures) {
  try {
    transforms_component_t("c", dict_archive(), nullptr, nullptr);
    // Reached only when the constructor returns normally. ADD_FAILURE records the failure and goes
    // on, so the cases below still run.
    ADD_FAILURE();
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "transforms_component_t params is nullptr");
  }
  for (const char* member : {"missing.json", "empty.json"}) {
    try {
      transforms_component_t("c", dict_archive(), nullptr, params_for(member));
      ADD_FAILURE() << member;
    } catch (const model_not_found_exception& e) {
      EXPECT_STREQ(e.what(), "Transforms dict model not found");
    }
  }
  // The key 2147483648 is one past the int32 maximum. The dictionary's std::out_of_range leaves
  // the constructor as it is and is not turned into model_not_found_exception.
  EXPECT_THROW(transforms_component_t("c", dict_archive(), nullptr, params_for("key_2pow31.json")), std::out_of_range);
}

// A key with a sign, a blank or letters after its digits is a number.
TEST(TransformsComponent, LoadsDictionariesWithLooselyWrittenKeys) {
  for (const char* member : {"key_negative.json", "key_suffix.json", "key_blank.json"}) {
    const transforms_component_t c("c", dict_archive(), nullptr, params_for(member));
    ASSERT_TRUE(c.dict) << member;
  }
}

TEST(TransformsComponent, MadeByTheComponentFactory) {
  // Registration comes before produce, which is asked for the type by its registered name.
  register_text_types(proc_factory_t::instance());
  const component_factory_t factory;
  const auto made = factory.produce("text_transforms", "base_pp", dict_archive(), nullptr, params_for("sparse.json"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->tag(), "TRANSFORMS/base_pp: ");
  ASSERT_TRUE(std::dynamic_pointer_cast<transforms_component_t>(made));

  // Parameters of another kind count as none; the factory reports the refusal.
  captured_log_t log;
  EXPECT_FALSE(factory.produce("text_transforms", "x", dict_archive(), nullptr,
                               std::make_shared<dnet_extra_params_t>("num2words_ru.json")));
  EXPECT_FALSE(factory.produce("text_transforms", "x", dict_archive(), nullptr, params_for("missing.json")));
  ASSERT_FALSE(log.lines().empty());
  // The text names type, name and path but not the member, so it does not tell which of the two
  // refusals above it belongs to.
  EXPECT_EQ(log.lines().back().second,
            "Couldn't produce component for type/name/path: text_transforms/x/" + dict_archive());
}

}  // namespace
}  // namespace sonaro::testing
