/*
 * Exercises the configuration tree in memory: path lookup, edits, merging, cloning, running
 * arguments, loading, the help listing and use from several threads. Most tests build a tree from
 * JSON text with config_from, change it, and read it back through value(). Loads find their
 * members in the `files` map of the test configuration, so no archive is needed. The fixture puts
 * a recorder into the process-wide logger before each test and takes it out afterwards, which lets
 * the tests compare exact log lines along with values.
 */
#include "sonaro/core/json_config.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config_test_support.h"

namespace sonaro {
namespace {

using lines_t = std::vector<std::pair<int, std::string>>;

class JsonConfig : public ::testing::Test {
 protected:
  void SetUp() override { log_t::instance().set_handler(recorded_); }
  // The logger outlives the test, so the recorder is taken out here; otherwise later messages in
  // the process would still go to it.
  void TearDown() override { log_t::instance().set_handler(nullptr); }
  // A path that yields nothing leaves the marker in place, which keeps "absent" apart from an
  // empty string.
  std::string value(const config_base_t& config, const std::string& path) {
    std::string text = "<absent>";
    config.get_value(path, text);
    return text;
  }
  // GoogleTest constructs a new fixture for each test, so the recorded lines start empty and the
  // counts in a test are its own.
  std::shared_ptr<config_log_recorder_t> recorded_ = std::make_shared<config_log_recorder_t>();
};

TEST_F(JsonConfig, SetParamChangesTheNodeThatIsRead) {
  // "args" lies only under components/base, so the path is resolved deep.
  auto config = config_from(R"({"components": {"base": {"args": {"beam": 5}}}, "x": {"a": 1}, "a": 2})");
  // Writing resolves the path the same way as reading, so the value under components/base changes
  // and no second "args" appears at the root.
  config->set_param("args/beam", "7", true, false);
  EXPECT_EQ(value(*config, "args/beam"), "7");
  EXPECT_EQ(value(*config, "components/base/args/beam"), "7");
  const lines_t expected = {{LOG_INFO, "Parameter 'args/beam' is overwritten by '7'"}};
  EXPECT_EQ(recorded_->lines, expected);
  // One key: the root's own "a" is read, so it is the one written.
  config->set_param("a", "9", true, true);
  EXPECT_EQ(value(*config, "a"), "9");
  EXPECT_EQ(value(*config, "x/a"), "1");
  EXPECT_EQ(recorded_->lines.size(), 1u);  // with the create flag the change is silent
  // The type stays: a number is still written without quotes.
  EXPECT_NE(config->to_text("").find("\"a\": 9"), std::string::npos);
}

TEST_F(JsonConfig, SetParamOnAMissingPath) {
  auto config = config_from(R"({"x": 1})");
  // The calls on this path separate the two flags. With true, false the missing path is logged as
  // an error and nothing is added; with false, false nothing is added and nothing logged; with
  // true, true the nodes "a" and "b" are created in silence.
  config->set_param("a/b", "v", true, false);
  const lines_t expected = {{LOG_ERROR, "Parameter 'a/b' not set because it is not in the configuration."}};
  EXPECT_EQ(recorded_->lines, expected);
  EXPECT_FALSE(config->has("a"));
  config->set_param("a/b", "v", false, false);
  EXPECT_EQ(recorded_->lines.size(), 1u);
  EXPECT_FALSE(config->has("a"));
  config->set_param("a/b", "v", true, true);
  config->set_param("c", "3", true, true);
  EXPECT_EQ(recorded_->lines.size(), 1u);
  EXPECT_EQ(value(*config, "a/b"), "v");
  // Created values are strings, so "3" is quoted while the parsed 1 is not, and new members follow
  // the existing ones in the order they were added.
  EXPECT_EQ(config->to_text(""), "{\n  \"x\": 1,\n  \"a\": {\n    \"b\": \"v\"\n  },\n  \"c\": \"3\"\n}");
}

TEST_F(JsonConfig, SetNodeGraftsAndMerges) {
  auto config = config_from(R"({"components": {"base": {"beam": 1}}})");
  // The target exists, so the two objects are merged: beam stays 1 and only lm is new. The next
  // two calls name paths that do not exist yet, and these are created.
  config->set_node("components/base", R"({"beam": 9, "lm": {"order": 3}})");
  config->set_node("components/extra", R"({"type": "dict"})");
  config->set_node("top", R"({"k": "v"})");
  EXPECT_EQ(value(*config, "components/base/beam"), "1");  // merging never overwrites
  EXPECT_EQ(value(*config, "components/base/lm/order"), "3");
  EXPECT_EQ(value(*config, "components/extra/type"), "dict");
  EXPECT_EQ(value(*config, "top/k"), "v");
  // Merging descends into nested objects: lm is already there, so its order stays 3 while size is
  // added beside it.
  config->set_node("components/base", R"({"lm": {"order": 5, "size": 2}})");
  EXPECT_EQ(value(*config, "components/base/lm/order"), "3");
  EXPECT_EQ(value(*config, "components/base/lm/size"), "2");
}

TEST_F(JsonConfig, RemoveClearAndClone) {
  auto config = config_from(R"({"a": {"b": 1, "c": 2}, "d": 3})");
  // The copy is taken before anything is removed, so finding a/b and d in it later proves that it
  // shares no nodes with the original. The write to the copy further down checks the other
  // direction.
  auto copy = config->clone();
  EXPECT_TRUE(config->remove("a/b"));
  // The first call removed the node, so the second finds nothing and reports false.
  EXPECT_FALSE(config->remove("a/b"));
  EXPECT_TRUE(config->remove("d"));
  EXPECT_FALSE(config->has("d"));
  EXPECT_EQ(value(*config, "a/c"), "2");
  EXPECT_EQ(value(*copy, "a/b"), "1");
  EXPECT_EQ(value(*copy, "d"), "3");
  copy->set_param("a/c", "20", false, true);
  EXPECT_EQ(value(*config, "a/c"), "2");
  config->clear();
  EXPECT_FALSE(config->has("a"));
  EXPECT_EQ(value(*copy, "a/c"), "20");
}

TEST_F(JsonConfig, ToTextPutsThePrefixFirst) {
  auto config = config_from(R"({"a": 1})");
  // The prefix stands in front of every line, closing brace included, and ahead of the
  // indentation.
  EXPECT_EQ(config->to_text("> "), "> {\n>   \"a\": 1\n> }");
}

TEST_F(JsonConfig, ParseArgs) {
  auto config = config_from(R"({"asr": {"beam": 1}})");
  // Three ways to be refused: a last name without its value, a name without a dash, and the
  // program name alone.
  const char* odd[] = {"tool", "-model", "m.zip", "-beam"};
  EXPECT_FALSE(config->parse_args(4, odd));
  const char* bare[] = {"tool", "model", "m.zip"};
  EXPECT_FALSE(config->parse_args(3, bare));
  const char* alone[] = {"tool"};
  EXPECT_FALSE(config->parse_args(1, alone));
  const lines_t errors = {{LOG_ERROR, "Incorrect running arguments. Please check value of -beam"},
                          {LOG_ERROR, "Incorrect running arguments. Please check: model"},
                          {LOG_ERROR, "No running arguments. -model is required. Please check."}};
  EXPECT_EQ(recorded_->lines, errors);
  // A refused command line stores nothing, not even the complete "-model m.zip" pair that came
  // before the lone -beam.
  EXPECT_FALSE(config->has("args"));
  EXPECT_FALSE(config->has("model"));

  const char* good[] = {"tool", "-model", "m.zip", "-beam", "12"};
  EXPECT_TRUE(config->parse_args(5, good));
  EXPECT_EQ(value(*config, "args/model"), "m.zip");
  EXPECT_EQ(value(*config, "args/beam"), "12");
  // Arguments are kept under "args" only, so asr/beam keeps its 1 although an argument has the
  // same name.
  EXPECT_EQ(value(*config, "asr/beam"), "1");

  json_config_t fresh;  // a none root becomes an object
  const char* model_only[] = {"tool", "-model", "m.zip"};
  EXPECT_TRUE(fresh.parse_args(3, model_only));
  // The empty path stands for the root, whose value is the text of the whole tree.
  EXPECT_EQ(value(fresh, ""), "{\n  \"args\": {\n    \"model\": \"m.zip\"\n  }\n}");
}

TEST_F(JsonConfig, LoadReplacesTheTreeAndKeepsRunningArguments) {
  memory_config_t config;
  const char* argv[] = {"tool", "-model", "m.zip"};
  ASSERT_TRUE(config.parse_args(3, argv));
  config.files["config.json"] = R"({"version": "v.1.0.0"})";
  EXPECT_TRUE(config.load("m.zip", "config.json"));
  EXPECT_EQ(value(config, "version"), "v.1.0.0");
  // The loaded text holds only a version, so this value can only have been carried over from the
  // tree that load() replaced.
  EXPECT_EQ(value(config, "args/model"), "m.zip");
  EXPECT_TRUE(recorded_->lines.empty());
}

TEST_F(JsonConfig, LoadFailures) {
  auto config = config_from(R"({"keep": 1})");
  EXPECT_FALSE(config->load("models/m.zip", "absent.json"));
  config->files["empty.json"] = "";
  EXPECT_FALSE(config->load("models/m.zip", "empty.json"));
  EXPECT_EQ(value(*config, "keep"), "1");  // unchanged
  // This member is there and not empty, so the load gets as far as parsing, where the array and
  // the object are left unclosed. Absent and empty members fail earlier and leave the old tree in
  // place.
  config->files["broken.json"] = R"({"a": [1, 2)";
  EXPECT_FALSE(config->load("models/m.zip", "broken.json"));
  EXPECT_FALSE(config->has(""));  // the tree is a none node now
  // No archive is there to say what its members lack (the archive tests do).
  const lines_t expected = {
      {LOG_ERROR, "Error while config parsing. model/config: models/m.zip/broken.json"}};
  EXPECT_EQ(recorded_->lines, expected);
}

TEST_F(JsonConfig, PrintHelpListsSectionsWithArgumentOverrides) {
  auto config = config_from(R"({
    "asr": {"beam": 10, "lm": "x"},
    "pipeline": {"mode": "STREAM", "fe": {"type": "fbank"}, "am": {"type": "am_pipeline"}},
    "processors": {"fe": {"rate": 16000, "beam": 3}},
    "components": {"base": {"am": {"dnet": {"type": "nnet"}}, "processors": {"dnet": {"nthread": 2}}}}
  })");
  const char* argv[] = {"tool", "-beam", "12"};
  // The one argument meets two parameters called beam, in asr and in fe; the listing shows 12 for
  // both, each with its own default, 10 and 3.
  ASSERT_TRUE(config->parse_args(3, argv));
  config->print_help("pipeline");
  ASSERT_FALSE(recorded_->lines.empty());
  // rfind with position 0 can only match at the start, so this pins the prefix and leaves the rest
  // of the build line open.
  EXPECT_EQ(recorded_->lines[0].second.rfind("Build: ", 0), 0u);
  std::vector<std::string> lines;
  // Starts at 1 to pass over the build line checked above.
  for (size_t i = 1; i < recorded_->lines.size(); ++i) {
    EXPECT_EQ(recorded_->lines[i].first, LOG_INFO);
    lines.push_back(recorded_->lines[i].second);
  }
  // Keys padded to the longest key, "'dnet'(nnet)" (12 characters).
  const std::vector<std::string> expected = {
      "---\t\targs        ---",
      "\tbeam        = \"12\"",
      "---\t\tasr         ---",
      "\tbeam        = \"12\"\t(default: 10)",
      "\tlm          = \"x\"",
      "---\t\tpipeline    ---",
      "mode         = STREAM",
      "---\t\t'fe'(fbank) ---",
      "---\t\t'dnet'(nnet)---",
      "---\t\tfe params   ---",
      "\trate        = 16000",
      "\tbeam        = \"12\"\t(default: 3)",
      "---\t\tdnet params ---",
      "\tnthread     = 2",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(JsonConfig, PrintHelpCutsLongKeys) {
  auto config = config_from(R"({"asr": {}})");
  const std::string section(40, 's');
  config->print_help(section);
  // The four lines are the build line and the headings for args, asr and the named section. Keys
  // are cut at 32 characters, which also caps the padding: "args" is followed by 28 blanks, 4 + 28
  // = 32.
  ASSERT_EQ(recorded_->lines.size(), 4u);
  EXPECT_EQ(recorded_->lines[3].second, "---\t\t" + std::string(32, 's') + "---");
  EXPECT_EQ(recorded_->lines[1].second, "---\t\targs" + std::string(28, ' ') + "---");
}

// Readers and writers on one shared configuration; meaningful under the
// sanitizers, which see a torn tree.
TEST_F(JsonConfig, ConcurrentReadersAndWriters) {
  auto config = config_from(R"({"processors": {"dnet": {"nthread": 2}}, "components": {}})");
  log_t::instance().set_handler(std::make_shared<config_log_recorder_t>());
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        // The writer only changes nodes under components, so this value has to read 2 at every
        // moment; -1 would mean that the lookup found nothing.
        if (config->get_int("processors/dnet/nthread", -1) != 2) wrong = true;
        (void)config->to_text("");
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      const std::string name = "c" + std::to_string(i);
      config->set_node("components/" + name, R"({"type": "dict", "args": {"x": 1}})");
      // The create flag is off, so this relies on the set_node just before it having added the
      // node.
      config->set_param("components/" + name + "/type", "lm", false, false);
      // Odd names are removed again, so of 0 to 299 the last one left is c298, which is checked at
      // the end with the type set above.
      if (i % 2) config->remove("components/" + name);
      (void)config->clone();
    }
  });
  // Every thread must be joined before the flag is read, and before the vector goes away, since
  // destroying a joinable thread ends the program.
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
  EXPECT_EQ(value(*config, "components/c298/type"), "lm");
}

}  // namespace
}  // namespace sonaro
