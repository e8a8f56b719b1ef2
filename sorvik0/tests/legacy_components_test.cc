// The legacy component factory's creators, entered by the legacy tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sonaro/core/component_factory.h"
#include "sonaro/core/tests/zarc_test_support.h"
#include "sonaro/engine/register_engine_types.h"
#include "sorvik0/dict/dict_cache.h"

namespace {

TEST(LegacyComponents, DictMakesThePronunciationDictionary) {
  sonaro::testing::write_file("d/ru.sym", "A\nB\n");
  sonaro::testing::write_file("d/ru.dic", "ab A B\n");
  ASSERT_EQ(sonaro::testing::run_zarc({"pack", "dict.zarc", "ru.sym=d/ru.sym", "ru.dic=d/ru.dic"}), 0);
  sonaro_sdk::register_engine_types();
  const sonaro::component_factory_t factory;  // a model's copy of the table
  auto params = std::make_shared<sonaro::dict_extra_params_t>();
  params->dict_name = "ru";
  const auto made =
      std::dynamic_pointer_cast<sonaro::dict_cache_t>(factory.produce("dict", "ru", "dict.zarc", nullptr, params));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->dict->transcribe("AB", false, 0), (sonaro::dict_t::transcription_t{2, 3}));
  // Parameters of another kind count as none: the creator refuses, the factory answers nothing.
  EXPECT_EQ(factory.produce("dict", "ru", "dict.zarc", nullptr, std::make_shared<sonaro::dnet_extra_params_t>()),
            nullptr);
}

}  // namespace
