// The engine's list of request keys against what the processors of both
// generations really read with a request override: a key read but not
// listed would be refused by the host, a key listed but read by nobody
// would be taken and ignored.

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "sonaro/core/request_keys.h"
#include "sorvik0/tests/current_generation_side.h"
#include "sorvik0/tests/request_key_reads.h"

namespace {

TEST(RequestKeys, EveryKeyAProcessorReadsIsListed) {
  const std::set<std::string> legacy = request_key_reads::keys_read();
  const std::set<std::string> current = current_side::request_keys_read();
  for (const std::string& key : legacy) EXPECT_TRUE(sonaro::is_request_setting_key(key)) << "legacy reads " << key;
  for (const std::string& key : current) EXPECT_TRUE(sonaro::is_request_setting_key(key)) << "current reads " << key;
  // The settings only one generation reads.
  EXPECT_EQ(legacy.count("split_mode"), 1u);
  EXPECT_EQ(current.count("split_mode"), 0u);
  EXPECT_EQ(current.count("hypo_topn_thr"), 1u);
  EXPECT_EQ(legacy.count("hypo_topn_thr"), 0u);
}

TEST(RequestKeys, EveryListedSettingIsReadByAProcessor) {
  std::set<std::string> read = request_key_reads::keys_read();
  read.merge(current_side::request_keys_read());
  for (const auto key : sonaro::request_setting_keys) {
    // The recogniser reads it for its result files, no processor does.
    if (key == "result_ext") continue;
    EXPECT_EQ(read.count(std::string(key)), 1u) << key;
  }
  EXPECT_TRUE(sonaro::is_request_key("lm_model"));
  EXPECT_FALSE(sonaro::is_request_key("nthread"));
}

}  // namespace
