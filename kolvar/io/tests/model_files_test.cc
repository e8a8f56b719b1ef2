// The directory reader, optional JSON members and the configuration-name
// convention every component loader follows.

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "kolvar/io/component_config.h"
#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/json_optional.h"
#include "kolvar/io/tts_exception.h"

namespace tts::io {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives expected content the type that read returns, so the two compare directly.
std::vector<char> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test a "models" directory under the working directory, with an "acoustic" folder
// inside. Tests write their own files there and read them back through a DirectoryModelReader
// rooted at root_.
class ModelFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::current_path() / "models";
    fs::create_directories(root_ / "acoustic");
  }
  void write(const std::string& relative, const std::string& content) {
    // Binary mode keeps line ends as given; the temporary stream closes at the end of the
    // statement, so the content is on disk before a test reads it.
    std::ofstream(root_ / relative, std::ios::binary) << content;
  }
  // Turns the outcome of a read into text, "ok" for success, so that a table can list successes
  // and failures alike. An exception not derived from std::runtime_error escapes and fails the
  // test.
  std::string read_error(const DirectoryModelReader& reader, const std::string& relative) {
    try {
      reader.read(relative);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "ok";
  }
  fs::path root_;
};

TEST_F(ModelFilesTest, ReadsFilesByteForByte) {
  // The explicit length keeps the zero byte, at which construction from a plain C string would
  // stop. Together with the \r\n it shows that read neither ends early nor translates line ends.
  const std::string content("{\"name\":\r\n\"acoustic\"}\0\xff", 22);
  write("acoustic/config.json", content);
  write("empty", "");
  DirectoryModelReader reader(root_.string());
  EXPECT_EQ(reader.read("acoustic/config.json"), bytes(content));
  EXPECT_TRUE(reader.read("empty").empty());
  // A root ending in a separator just doubles it.
  EXPECT_EQ(DirectoryModelReader(root_.string() + "/").read("acoustic/config.json"), bytes(content));
}

TEST_F(ModelFilesTest, OpenFailuresNameTheRelativePath) {
  write("acoustic/config.json", "{}");
  // The file outside really exists, so the refusals below must come from the containment rule and
  // not from a failed open.
  fs::create_directories(root_.parent_path() / "outside");
  std::ofstream(root_.parent_path() / "outside" / "secret") << "x";
  DirectoryModelReader reader(root_.string());
  // The words the other tools use for a missing file, and the cause of
  // every other failure.
  const std::pair<std::string, const char*> cases[] = {
      {"vocoder/config.json", " does not exist"},
      {"acoustic", " is a directory, not a file"},
      {"../outside/secret", " is outside the model directory"},
      {"acoustic/../../outside/secret", " is outside the model directory"},
      {"..", " is outside the model directory"},
      {(root_ / "acoustic/config.json").string(), " is outside the model directory"},
  };
  // The expected text starts with the path exactly as passed, not joined to the root. The absolute
  // path is refused even though it points at an existing file inside the model.
  for (const auto& [relative, why] : cases) {
    EXPECT_EQ(read_error(reader, relative), relative + why) << relative;
  }
  // The name starts with two dots but is an ordinary component. Being reported as missing, not as
  // outside, shows that it passed the containment rule; once written, it is read.
  EXPECT_EQ(read_error(reader, "acoustic/..config.json"), "acoustic/..config.json does not exist");
  write("acoustic/..config.json", "{}");
  EXPECT_EQ(read_error(reader, "acoustic/..config.json"), "ok");  // a name, not a step up
}

// What counts is a whole ".." component, not where the path ends up: "a/../b" would stay inside
// and is still refused, while "a..b/c" and "..." are accepted. The doubled separator in "a//../b"
// must not hide the step up.
TEST(ContainedPathTest, Table) {
  struct Case { const char* path; bool contained; };
  for (const Case& c : {Case{"a/b", true}, Case{"a..b/c", true}, Case{"...", true}, Case{"./a", true},
                        Case{"..", false}, Case{"../a", false}, Case{"a/..", false}, Case{"a/../b", false},
                        Case{"/etc/passwd", false}, Case{"a//../b", false}}) {
    EXPECT_EQ(is_contained_path(c.path), c.contained) << c.path;
  }
}

TEST(GetOptionalTest, Members) {
  // "n" is present but null and "absent" is not there at all; both must come back empty.
  const json doc = json::parse(R"({"s":"x","n":null,"five":5,"list":["a","b"],"map":{"0":"O","1":"B-X"}})");
  EXPECT_EQ(get_optional<std::string>(doc, "s"), "x");
  EXPECT_FALSE(get_optional<std::string>(doc, "n").has_value());
  EXPECT_FALSE(get_optional<std::string>(doc, "absent").has_value());
  // An array has no members to look up, and the result is empty instead of an error.
  EXPECT_FALSE(get_optional<std::string>(json::array({1}), "s").has_value());
  EXPECT_EQ(get_optional<std::vector<std::string>>(doc, "list"), (std::vector<std::string>{"a", "b"}));
  const auto map = get_optional<std::unordered_map<std::string, std::string>>(doc, "map");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(map->at("1"), "B-X");
  try {
    // A member of the wrong type must throw: an empty result would make a mistyped setting look
    // like one left out.
    get_optional<std::string>(doc, "five");
    ADD_FAILURE() << "no exception";
  } catch (const json::type_error& e) {
    EXPECT_NE(std::string(e.what()).find("type must be string, but is number"), std::string::npos) << e.what();
  }
}

TEST_F(ModelFilesTest, ReadConfigNameOfDocuments) {
  DirectoryModelReader reader(root_.string());
  // Rewrites the same file for each document, so every call must read the current content through
  // the one reader.
  const auto name_of = [&](const std::string& content) {
    write("acoustic/config.json", content);
    return read_config_name(reader, "acoustic/config.json");
  };
  EXPECT_EQ(name_of(R"({"name":"vocoder2"})"), "vocoder2");
  EXPECT_FALSE(name_of(R"({"name":null})").has_value());
  EXPECT_FALSE(name_of(R"({"other":1})").has_value());
  // Valid JSON that is not an object simply has no name here, whereas read_component_config
  // refuses an array.
  EXPECT_FALSE(name_of("[1,2]").has_value());
  // A document that does not parse names its file and where it stopped.
  const std::pair<const char*, const char*> bad[] = {
      {"not json", "acoustic/config.json is not valid JSON: parse error at line 1, column 2"},
      {"", "acoustic/config.json is not valid JSON: parse error at line 1, column 1"},
      {"{\"name\":5}", "type must be string, but is number"},
  };
  // The position tells where parsing stopped: "not json" begins like null, so the parser fails at
  // the second character, column 2. An empty document fails at column 1. The third document
  // parses, and its error is about the member's type.
  for (const auto& [content, message] : bad) {
    try {
      name_of(content);
      ADD_FAILURE() << content;
    } catch (const TTSException& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

// A configuration is accepted only when its name equals the expected one, case included. A missing
// name counts as a different name, while a null name is a type error, so the two give different
// messages.
TEST_F(ModelFilesTest, ComponentConfigurationConvention) {
  DirectoryModelReader reader(root_.string());
  struct Case { const char* content; const char* expected; };
  const Case cases[] = {
      {R"({"name":"acoustic","sr":22050})", "ok"},
      {R"({"sr":22050})", "Incompatible model name."},
      {R"({"name":"Acoustic"})", "Incompatible model name."},
      {R"({"name":null})", "type must be string, but is null"},
      {R"([1])", "cannot use value() with array"},
      {"", "parse error"},
      {R"({"name":"acoustic",})", "parse error"},
  };
  for (const Case& c : cases) {
    write("acoustic/config.json", c.content);
    std::string got = "ok";
    try {
      const JsonDocument config = read_component_config(reader, "acoustic/config.json", "acoustic");
      // Reached only when the configuration is accepted, so just the "ok" case needs an "sr".
      EXPECT_EQ(config->at("sr"), 22050);
    } catch (const TTSException& e) {
      got = e.what();
    }
    // A substring search, because the JSON library puts its own prefix and details around the
    // expected words.
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.content << " gave " << got;
  }
  EXPECT_THROW(read_component_config(reader, "missing/config.json", "acoustic"), std::runtime_error);
  try {
    // Repeats the call to look at the exact type. TTSException is caught first, so a missing file
    // wrapped as a configuration error fails the test instead of slipping into the more general
    // handler.
    read_component_config(reader, "missing/config.json", "acoustic");
  } catch (const TTSException&) {
    ADD_FAILURE() << "the reader's failure is not a configuration error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "missing/config.json does not exist");
  }
}

TEST(RethrowJsonErrorsTest, KeepsTheLibraryText) {
  const json doc = json::parse(R"({"n":"x"})");
  try {
    // The library's out_of_range must arrive as a TTSException that still names the missing key.
    rethrow_json_errors([&] { return doc.at("missing").get<int>(); });
    ADD_FAILURE();
  } catch (const TTSException& e) {
    EXPECT_NE(std::string(e.what()).find("key 'missing' not found"), std::string::npos) << e.what();
  }
  // An exception that is already a TTSException still leaves as one. The lambda states its return
  // type because it has no return statement to deduce int from.
  EXPECT_THROW(rethrow_json_errors([]() -> int { throw TTSException("Incompatible model name."); }), TTSException);
  // Without an error, the callable's result is handed back.
  EXPECT_EQ(rethrow_json_errors([&] { return doc.at("n").get<std::string>(); }), "x");
}

}  // namespace
}  // namespace tts::io
