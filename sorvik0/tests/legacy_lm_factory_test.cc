// The legacy tables enter the legacy language-model component under "dec".
#include <gtest/gtest.h>

#include <memory>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/engine/register_engine_types.h"
#include "sorvik0/dict/dict_extra_params.h"
#include "sorvik0/dict/tests/dict_test_archive.h"
#include "sorvik0/lm/lm_component.h"

namespace sonaro {
namespace {

TEST(LegacyTable, MakesLegacyLanguageModelComponents) {
  sonaro_sdk::register_engine_types();
  // Named by the stem "news", and by the empty stem for parameters of another kind.
  dict_test::pack("dec_rules.zip", {{"news.gr2sym", "A a\n"}, {".gr2sym", "B b\n"}});
  const component_factory_t factory;
  auto params = std::make_shared<lm_extra_params_t>();
  params->lm_name = "news";
  const auto made = std::dynamic_pointer_cast<lm_component_t>(
      factory.produce("dec", "base", "dec_rules.zip", config_from("{}"), params));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->lm_kind, -1);
  ASSERT_TRUE(made->gr2sym);
  EXPECT_EQ(made->gr2sym->at(0).second, "a");

  const auto other = std::dynamic_pointer_cast<lm_component_t>(factory.produce(
      "dec", "base", "dec_rules.zip", config_from("{}"), std::make_shared<dict_extra_params_t>()));
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->gr2sym);
  EXPECT_EQ(other->gr2sym->at(0).second, "b");
}

}  // namespace
}  // namespace sonaro
