// The "labs" and "priors" components of the legacy generation, made from
// archives that the zarc tool packs; the expected label lists follow from
// the label file rules by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"
#include "sorvik0/nn/labs_cache.h"
#include "sorvik0/nn/priors_cache.h"
#include "sorvik0/nn/time_now_ms.h"

namespace {

using labels_t = std::vector<std::string>;

// Each test packs its own archive, loads a model over it and asks that model for components by
// kind and name, so the label file rules are tested through the same lookup that other code uses.
// The log is one process-wide object, so its level is raised for the test and put back to 2
// afterwards.
class LegacyLabelCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 3;
    sonaro_sdk::register_engine_types();  // before the model: its factory copies the creators
  }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // A model over an archive holding "config.json" and `members`.
  std::shared_ptr<sonaro::model_t> model_with(std::map<std::string, std::string> members) {
    // A map's emplace leaves an existing key alone, so a test that passes its own "config.json"
    // keeps it.
    members.emplace("config.json", "{}");
    // The count gives each archive made within one test its own file name. It starts again at 1 in
    // the next test, because gtest builds a new fixture object for each.
    const std::string path = sonaro::testing::make_archive("labs" + std::to_string(++archives_) + ".zarc", members);
    auto m = std::make_shared<sonaro::model_t>();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns the
    // model.
    EXPECT_EQ(m->load(path, false, "config.json"), 0);
    return m;
  }
  static std::shared_ptr<sonaro::labs_cache_t> labs_of(sonaro::model_t& m, const std::string& name) {
    // The cast gives null for a component of another type, so callers assert the result before
    // they read its labels.
    return std::dynamic_pointer_cast<sonaro::labs_cache_t>(m.get_component("labs", name, "", nullptr));
  }
  // Looks for one line with this exact level and whole text; other lines may stand around it.
  static bool logged(const sonaro::testing::captured_log_t& log, int level, const std::string& text) {
    const auto& lines = log.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.first == level && l.second == text; });
  }

  int archives_ = 0;
};

TEST_F(LegacyLabelCaches, LabelFilesGiveTheirLists) {
  struct labels_case_t {
    const char* what;
    std::string file;
    labels_t labels;
  };
  // The list is as long as the largest index plus one: indices 0 and 2 give three entries, with
  // entry 1 left empty.
  const labels_case_t cases[] = {
      {"a gap stays an empty entry", "A\t0\nB\t2\n", {"A", "", "B"}},
      {"a later line for the same index wins", "X\t1\nY\t1\n", {"", "Y"}},
      {"a last line without its line feed is lost", "A\t0\nB\t1", {"A"}},
      {"an empty file", "", {}},
      {"runs of tabs, further fields, stoi's leading blanks, sign and trailing text", "sil\t\t\t 0\tx\ny\t+1abc\n",
       {"sil", "y"}},
      {"a CR before the line feed is trailing text of the index", "a\t0\r\nb\t1\r\n", {"a", "b"}},
      {"the largest index", "last\t65535\n", [] {
         // Index 65535 is the last one allowed, so the list has 65536 entries, all empty but the
         // last.
         labels_t l(65536);
         l.back() = "last";
         return l;
       }()},
  };
  for (const labels_case_t& c : cases) {
    // Every case uses the name "am", so each gets its own archive and model.
    auto m = model_with({{"am.lab", c.file}});
    // Capturing starts after the model is loaded, so the check for an empty log covers the label
    // reading alone.
    sonaro::testing::captured_log_t log;
    const auto labs = labs_of(*m, "am");
    ASSERT_TRUE(labs) << c.what;
    EXPECT_EQ(labs->labels, c.labels) << c.what;
    EXPECT_TRUE(log.lines().empty()) << c.what;
  }
}

TEST_F(LegacyLabelCaches, MalformedLinesAreLoadErrors) {
  struct error_case_t {
    const char* what;
    std::string file;
    bool out_of_range;  // else std::invalid_argument
    std::string message;
    std::string logged;  // the ERROR line, when the reader adds one
  };
  // The too-large number fails in the conversion itself, while -1 and 65536 convert and then fail
  // the range check, which also logs the line, counted from 1.
  const error_case_t cases[] = {
      {"an index that is no number", "A\t0\nB\tx\n", false, "invalid stoi argument", ""},
      {"an index beyond int", "A\t99999999999\n", true, "stoi argument out of range", ""},
      {"a negative index", "A\t0\nB\t-1\n", true, "label index out of range",
       "LABS/am: line 2: label index -1 is outside 0..65535"},
      {"an index past the 16-bit symbols", "A\t65536\n", true, "label index out of range",
       "LABS/am: line 1: label index 65536 is outside 0..65535"},
      {"a line without a tab", "A\t0\nB\n", false, "invalid stoi argument", "LABS/am: line 2 has no label index"},
      {"an empty line", "\nA\t0\n", false, "invalid stoi argument", "LABS/am: line 1 has no label index"},
      {"tabs only", "\t\t\n", false, "invalid stoi argument", "LABS/am: line 1 has no label index"},
  };
  for (const error_case_t& c : cases) {
    auto m = model_with({{"am.lab", c.file}});
    sonaro::testing::captured_log_t log;
    try {
      m->get_component("labs", "am", "", nullptr);
      // Reached only when the lookup returns normally. An exception of a third type would leave
      // both handlers and fail the test.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::out_of_range& e) {
      EXPECT_TRUE(c.out_of_range) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.out_of_range) << c.what;
      EXPECT_EQ(std::string(e.what()), c.message) << c.what;
    }
    // An empty text means that the log isn't checked, not that it must be empty.
    if (!c.logged.empty()) {
      EXPECT_TRUE(logged(log, sonaro::LOG_ERROR, c.logged)) << c.what;
    }
    // Nothing half-built stays in the model.
    EXPECT_FALSE(m->has_component("labs", "am")) << c.what;
  }
}

TEST_F(LegacyLabelCaches, AMissingLabelFileGivesAnEmptyList) {
  auto m = model_with({{"other.lab", "A\t0\n"}});
  sonaro::testing::captured_log_t log;
  const auto labs = labs_of(*m, "am");
  // A missing file still gives a component, with no labels, whereas a malformed one throws.
  ASSERT_TRUE(labs);
  EXPECT_TRUE(labs->labels.empty());
  // The text names ".labs", though the member read is ".lab".
  EXPECT_TRUE(logged(log, sonaro::LOG_INFO, "LABS/am:Can't open 'am.labs' file"));
  EXPECT_EQ(labs->tag(), "LABS/am");
  EXPECT_EQ(labs->kind(), 1);
}

TEST_F(LegacyLabelCaches, BothKindsIgnoreExtraParametersAndPriorsReadNothing) {
  auto m = model_with({{"n.lab", "A\t0\n"}});
  const auto params = std::make_shared<sonaro::dnet_extra_params_t>("n");
  sonaro::testing::captured_log_t log;
  const auto priors = std::dynamic_pointer_cast<sonaro::priors_cache_t>(m->get_component("priors", "n", "", params));
  ASSERT_TRUE(priors);
  EXPECT_EQ(priors->tag(), "PRIORS/n");
  EXPECT_EQ(priors->kind(), 1);
  const std::vector<std::pair<int, std::string>> expected = {{sonaro::LOG_INFO, "PRIORS/n creating..."},
                                                             {sonaro::LOG_INFO, "PRIORS/n is created."}};
  // The whole log is compared, so a further line or another order fails.
  EXPECT_EQ(log.lines(), expected);
  const auto labs = std::dynamic_pointer_cast<sonaro::labs_cache_t>(m->get_component("labs", "n", "", params));
  ASSERT_TRUE(labs);
  EXPECT_EQ(labs->labels, labels_t{"A"});
  // Components of another archive: the path given is the one read.
  const std::string other = sonaro::testing::make_archive("other.zarc", {{"x.lab", "Z\t1\n"}});
  // The model's own archive has no "x.lab", so this list can only come from the other archive.
  const auto far = std::dynamic_pointer_cast<sonaro::labs_cache_t>(m->get_component("labs", "x", other, nullptr));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->labels, (labels_t{"", "Z"}));
  EXPECT_EQ(far->path, other);
}

TEST(LegacyClock, ReadsWallClockMilliseconds) {
  using namespace std::chrono;
  // The reading is bracketed by two others cut to whole milliseconds. All three may fall in the
  // same millisecond, so both comparisons allow equality.
  const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t reading = sonaro::time_now_ms();
  const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, reading);
  EXPECT_LE(reading, after);
}

}  // namespace
