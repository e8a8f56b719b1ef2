/*
 * Checks the JSON tree from reading text to writing it back: raw and decoded scalars, lookup,
 * merging, removal, copying, and the answer to broken or very deep input. Most tests parse a
 * literal, make one or a few calls on the tree and compare single nodes or the to_text output.
 * Members stay in document order while an index names the newest of repeated keys, so get and find
 * can answer differently for one key. A none node stands both for "not there" and for a document
 * that could not be read. Tests that look at messages put a recording handler into the
 * process-wide log and take it out again.
 */
#include "sonaro/core/json_node.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sonaro/core/log.h"

namespace sonaro {
namespace {

// Keeps level and text in order of arrival, so a test can compare the complete list and also
// notice a message too many.
struct recorded_log_t : internal_log_handler_t {
  std::vector<std::pair<int, std::string>> lines;
  void log(int level, std::string text) override { lines.emplace_back(level, std::move(text)); }
};

// The log outlives a test, so TearDown detaches the handler; otherwise messages of later tests
// would still land in this recorder.
class JsonNodeLogTest : public ::testing::Test {
 protected:
  void SetUp() override { log_t::instance().set_handler(recorded_); }
  void TearDown() override { log_t::instance().set_handler(nullptr); }
  std::shared_ptr<recorded_log_t> recorded_ = std::make_shared<recorded_log_t>();
};

// Builds a NUMBER leaf without the parser, for tests of set and add_member. The value is given as
// text because nodes keep numbers as text.
json_node_t number(const std::string& text) {
  json_node_t node(json_node_t::NUMBER);
  node.set_text(text);
  return node;
}

// Text without tokens gives the same none type as a default-constructed node.
TEST(JsonNode, EmptyTextIsNone) {
  EXPECT_EQ(json_node_t::parse("").type(), json_node_t::NONE);
  EXPECT_EQ(json_node_t().type(), json_node_t::NONE);
}

TEST_F(JsonNodeLogTest, TabsBecomeSpacesWithOneWarning) {
  // These are real tab characters, not backslash escapes. The replacement also reaches into string
  // values, so the value of "a" comes back with a blank. Four tabs still produce a single message.
  const json_node_t root = json_node_t::parse("{\t\"a\":\t\"x\ty\",\t\"b\":1}");
  EXPECT_EQ(root.get("a").as_string(), "x y");
  EXPECT_EQ(root.get("b").text(), "1");
  const std::vector<std::pair<int, std::string>> expected = {
      {LOG_INFO, "WARNING. Config contains tabulation(\\t). Replacing..."}};
  EXPECT_EQ(recorded_->lines, expected);
}

TEST_F(JsonNodeLogTest, NoWarningWithoutTabs) {
  json_node_t::parse("{\"a\": 1}");
  EXPECT_TRUE(recorded_->lines.empty());
}

TEST(JsonNode, ScalarTypesKeepTheirText) {
  // text() keeps a string as written, with backslash and n as two characters, while as_string()
  // turns them into one newline. Numbers keep their spelling, so -0.025 is not rounded or
  // reformatted.
  const json_node_t root = json_node_t::parse(R"({"s": "a\nb", "n": -0.025, "t": true, "f": false, "z": null})");
  const struct {
    const char* key;
    uint32_t type;
    const char* text;
  } cases[] = {{"s", json_node_t::STRING, R"(a\nb)"}, {"n", json_node_t::NUMBER, "-0.025"},
               {"t", json_node_t::BOOLEAN, "true"},   {"f", json_node_t::BOOLEAN, "false"},
               {"z", json_node_t::NULL_VALUE, "null"}};
  ASSERT_EQ(root.type(), json_node_t::OBJECT);
  for (const auto& c : cases) {
    EXPECT_EQ(root.get(c.key).type(), c.type) << c.key;
    EXPECT_EQ(root.get(c.key).text(), c.text) << c.key;
  }
  EXPECT_EQ(root.get("s").as_string(), "a\nb");
}

// get goes through the index and answers the newest value, 2; find walks the members in order and
// meets 1 first. Writing keeps both members, so reading and writing a document does not drop the
// repeated one.
TEST(JsonNode, RepeatedKeyKeepsBothMembers) {
  const json_node_t root = json_node_t::parse(R"({"a":1,"a":2})");
  EXPECT_EQ(root.size(), 2);
  EXPECT_EQ(root.get("a").text(), "2");
  EXPECT_EQ(root.find("a").text(), "1");
  EXPECT_EQ(root.to_text(""), "{\n  \"a\": 1,\n  \"a\": 2\n}");
}

// Asking a scalar for members, or an object for a missing key, gives none, an empty key or size 0
// and does not throw, so lookups can be chained without checking each step. at() and key_at() also
// work on objects, by position: member 1 of the root is "n".
TEST(JsonNode, AccessorsOnTheWrongKind) {
  const json_node_t root = json_node_t::parse(R"({"s": "x", "n": 5, "arr": [7, 8]})");
  const json_node_t s = root.get("s");
  EXPECT_EQ(s.at(0).type(), json_node_t::NONE);
  EXPECT_EQ(s.key_at(0), "");
  EXPECT_EQ(root.get("n").size(), 0);
  EXPECT_EQ(s.get("x").type(), json_node_t::NONE);
  EXPECT_EQ(root.get("missing").type(), json_node_t::NONE);
  const json_node_t arr = root.get("arr");
  EXPECT_EQ(arr.size(), 2);
  EXPECT_EQ(arr.at(1).text(), "8");
  EXPECT_EQ(arr.key_at(0), "");
  EXPECT_EQ(root.key_at(2), "arr");
  EXPECT_EQ(root.at(1).text(), "5");
  // Out of range answers none instead of reading past the end.
  EXPECT_EQ(arr.at(2).type(), json_node_t::NONE);
  EXPECT_EQ(root.key_at(-1), "");
}

TEST(JsonNode, FindSearchesOwnMembersFirstThenDepthFirst) {
  const json_node_t root =
      json_node_t::parse(R"({"x": {"y": {"k": 1}}, "z": {"k": 2}, "arr": [{"q": 9}], "k2": {"k": 3}})");
  // The root has no "k" of its own ("k2" is another key), so the search goes down through x into y
  // and ends there before it looks at z.
  EXPECT_EQ(root.find("k").text(), "1");
  EXPECT_EQ(root.get("z").find("k").text(), "2");
  EXPECT_EQ(root.find("q").type(), json_node_t::NONE);  // array items are not searched
  const json_node_t mixed = json_node_t::parse(R"({"a": {"k": 1}, "k": 2})");
  // The own member wins although "a", which also holds a "k", stands before it. A plain
  // depth-first walk would answer 1.
  EXPECT_EQ(mixed.find("k").text(), "2");
}

TEST(JsonNode, AsStringDecodesEscapes) {
  const struct {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {R"(a\u00E9b)", "a\xC3\xA9"
                      "b"},
      {R"(\u00e9)", "\xC3\xA9"},
      {R"(x\qy)", "xy"},
      {R"(ab\u12)", "ab12"},
      {R"(\uZZZZ)", "ZZZZ"},
      {R"(\" \\ \/ \b \f \n \r \t)", std::string("\" \\ / \b \f \n \r \t")},
      {R"(\u0041)", "A"},
      {R"(\u20AC)", "\xE2\x82\xAC"},
      {R"(\u0000)", std::string(1, '\0')},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
      // A lone half of a surrogate pair becomes U+FFFD.
      {R"(\uD83Dx)", "\xEF\xBF\xBDx"},
      {R"(\uDE00)", "\xEF\xBF\xBD"},
      {R"(\uD83D\u0041)", "\xEF\xBF\xBD"
                          "A"},
      {R"(\uD83D\uD83D\uDE00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(end\)", R"(end\)"},
      {"", ""},
  };
  // The raw text is set directly, because a string ending in one backslash cannot come from a
  // closed string in a document: that backslash would escape the closing quote.
  for (const auto& c : cases) {
    json_node_t node(json_node_t::STRING);
    node.set_text(c.raw);
    EXPECT_EQ(node.as_string(), c.decoded) << c.raw;
  }
}

TEST(JsonNode, QuoteAfterEscapedBackslashEndsTheString) {
  const json_node_t root = json_node_t::parse(R"({"a":"C:\\","b":"x y", "c": 3})");
  // The value of "a" ends in two backslashes, which escape each other, so the quote after them
  // closes the string. Looking just at the character before the quote would let the string run on
  // into "b" and change the number of members.
  EXPECT_EQ(root.size(), 3);
  EXPECT_EQ(root.get("a").text(), R"(C:\\)");
  EXPECT_EQ(root.get("a").as_string(), R"(C:\)");
  EXPECT_EQ(root.get("b").as_string(), "x y");
  EXPECT_EQ(root.get("c").text(), "3");
}

// The prefix goes before each line except the first, the closing brace included, so the caller can
// place the opening brace after a key. Arrays stay on one line, but count as a level for objects
// inside them: under "o", indented by two, the member gets six blanks and its closing brace four.
// Strings are written from their raw text, so the escape in q\" survives.
TEST(JsonNode, ToTextLayout) {
  const json_node_t root = json_node_t::parse(R"({"a": {"b": 1}, "c": [1, 2]})");
  EXPECT_EQ(root.to_text(""), "{\n  \"a\": {\n    \"b\": 1\n  },\n  \"c\": [1, 2]\n}");
  EXPECT_EQ(root.to_text("P"), "{\nP  \"a\": {\nP    \"b\": 1\nP  },\nP  \"c\": [1, 2]\nP}");
  const json_node_t kinds = json_node_t::parse(R"({"e": {}, "s": "q\"", "z": null, "l": [], "o": [{"k": true}]})");
  EXPECT_EQ(kinds.to_text(""),
            "{\n  \"e\": {\n  },\n  \"s\": \"q\\\"\",\n  \"z\": null,\n  \"l\": [],\n"
            "  \"o\": [{\n      \"k\": true\n    }]\n}");
  // A none node is written as "##", which is not valid JSON, so a tree holding one does not read
  // back as it was.
  EXPECT_EQ(json_node_t().to_text(""), "##");
  EXPECT_EQ(json_node_t::parse("\"abc\"").to_text(""), "\"abc\"");
}

// An existing scalar keeps its value, objects gain the members they lack, and missing steps of the
// path are created. Merging {"y": {"z": 9, "w": 2}} into a/y with z = 1 keeps z at 1 and adds w.
TEST(JsonNode, SetMergesWithoutOverwriting) {
  const struct {
    const char* document;
    std::vector<std::string> path;
    const char* value;
    const char* expected;
  } cases[] = {
      {R"({"a": 1})", {"a"}, "5", R"({"a": 1})"},
      {R"({"a": {"y": 1}})", {"a"}, R"({"x": 2})", R"({"a": {"y": 1, "x": 2}})"},
      {"{}", {"p", "q"}, "3", R"({"p": {"q": 3}})"},
      {R"({"p": {"r": 1}})", {"p", "q"}, "3", R"({"p": {"r": 1, "q": 3}})"},
      {R"({"a": {"y": {"z": 1}}})", {"a"}, R"({"y": {"z": 9, "w": 2}})", R"({"a": {"y": {"z": 1, "w": 2}}})"},
      {R"({"a": 1})", {"b"}, "[1, 2]", R"({"a": 1, "b": [1, 2]})"},
  };
  for (const auto& c : cases) {
    json_node_t root = json_node_t::parse(c.document);
    root.set(c.path, json_node_t::parse(c.value));
    // The expected text goes through the same parser and writer, so its spacing does not matter,
    // but the order of members does: new ones come after the old.
    EXPECT_EQ(root.to_text(""), json_node_t::parse(c.expected).to_text("")) << c.document << " + " << c.value;
  }
}

TEST(JsonNode, SetMergesArrayItemsAsMembersWithTheEmptyKey) {
  json_node_t root = json_node_t::parse(R"({"a": {"y": 1}})");
  root.set({"a"}, json_node_t::parse("[7, 8]"));
  const json_node_t a = root.get("a");
  // Two and not three: "y" and one member with the empty key. Item 7 created that member; item 8
  // then met an existing scalar, which is not overwritten, so 8 is lost.
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a.key_at(1), "");
  EXPECT_EQ(a.get("").text(), "7");  // the second item merged into the existing "" member
}

TEST(JsonNode, RemoveRenumbersTheIndex) {
  json_node_t root = json_node_t::parse(R"({"a":1,"b":2,"c":3})");
  // Removing "b" moves "c" from position 2 to 1. An index still naming position 2 would point past
  // the end of the two remaining members.
  EXPECT_TRUE(root.remove({"b"}));
  EXPECT_EQ(root.size(), 2);
  EXPECT_EQ(root.get("c").text(), "3");
  EXPECT_EQ(root.get("a").text(), "1");
  EXPECT_EQ(root.get("b").type(), json_node_t::NONE);
  EXPECT_FALSE(root.remove({"b"}));
  json_node_t nested = json_node_t::parse(R"({"x": {"y": 1, "z": 2}})");
  EXPECT_TRUE(nested.remove({"x", "y"}));
  // A path whose first step is missing reports false and creates nothing, unlike set.
  EXPECT_FALSE(nested.remove({"w", "y"}));
  EXPECT_EQ(nested.to_text(""), "{\n  \"x\": {\n    \"z\": 2\n  }\n}");
}

// The index names the newest of repeated keys; removing that member takes
// the key out of the index even where an older member has it.
TEST(JsonNode, RepeatedKeysIndexTheNewest) {
  json_node_t root = json_node_t::parse(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(root.size(), 3);
  EXPECT_EQ(root.get("a").text(), "3");
  EXPECT_EQ(root.find("a").text(), "1");
  EXPECT_TRUE(root.remove({"a"}));
  EXPECT_EQ(root.size(), 2);
  // The older member is still in the list, where find reaches it, but no index entry leads to it
  // any more.
  EXPECT_EQ(root.get("a").type(), json_node_t::NONE);
  EXPECT_EQ(root.find("a").text(), "1");
  // Adding "a" again gives the key an index entry, now for position 2, with "c" at 3. Removing "b"
  // from position 1 must lower both entries by one, or get would answer with the wrong member.
  root.add_member("a", json_node_t::parse("4"));
  root.add_member("c", json_node_t::parse("5"));
  EXPECT_TRUE(root.remove({"b"}));
  EXPECT_EQ(root.get("a").text(), "4");
  EXPECT_EQ(root.get("c").text(), "5");
  EXPECT_EQ(root.get("b").type(), json_node_t::NONE);
  EXPECT_EQ(root.to_text(""), "{\n  \"a\": 1,\n  \"a\": 4,\n  \"c\": 5\n}");
}

// The three setters differ in how they choose the node. set_text_by_key takes the first match
// depth first, set_text_found accepts a node deeper below the path step, and set_text_at follows
// direct members. All three return false when nothing matches and then change nothing visible
// here.
TEST(JsonNode, SetTextVariantsPickTheirNodes) {
  const std::string doc = R"({"x": {"a": 1}, "a": 2, "p": {"q": {"r": 3}}})";
  json_node_t by_key = json_node_t::parse(doc);
  EXPECT_TRUE(by_key.set_text_by_key("a", "10"));  // depth first: x/a before the root's a
  EXPECT_EQ(by_key.get("x").get("a").text(), "10");
  EXPECT_EQ(by_key.get("a").text(), "2");
  EXPECT_FALSE(by_key.set_text_by_key("nope", "1"));

  json_node_t found = json_node_t::parse(doc);
  EXPECT_TRUE(found.set_text_found({"a"}, "10"));  // the node find() answers
  EXPECT_EQ(found.get("a").text(), "10");
  EXPECT_EQ(found.get("x").get("a").text(), "1");
  EXPECT_TRUE(found.set_text_found({"p", "r"}, "30"));
  EXPECT_EQ(found.find("r").text(), "30");
  EXPECT_FALSE(found.set_text_found({"p", "zz"}, "1"));

  json_node_t at = json_node_t::parse(doc);
  EXPECT_FALSE(at.set_text_at({"p", "r"}, "30"));  // r is not a direct member of p
  EXPECT_TRUE(at.set_text_at({"p", "q", "r"}, "30"));
  EXPECT_EQ(at.find("r").text(), "30");
  // Setting the text leaves the type as it was.
  EXPECT_EQ(at.find("r").type(), json_node_t::NUMBER);
  // An empty path addresses the node it is called on.
  EXPECT_TRUE(at.set_text_at({}, "root"));
  EXPECT_EQ(at.text(), "root");
}

TEST(JsonNode, CopiesAreDeep) {
  json_node_t root = json_node_t::parse(R"({"a": {"b": 1}})");
  json_node_t copy = root;
  copy.set({"a", "c"}, number("2"));
  copy.set_text_at({"a", "b"}, "9");
  EXPECT_EQ(root.to_text(""), "{\n  \"a\": {\n    \"b\": 1\n  }\n}");
  // get hands out a copy too, so a change to its result does not reach the tree. To change a
  // nested node, call a setter with a path on the root.
  json_node_t got = root.get("a");
  got.set_text_at({"b"}, "7");
  EXPECT_EQ(root.get("a").get("b").text(), "1");
}

// Members and index go together: get("a") must not find an entry for a member that is gone.
TEST(JsonNode, ClearKeepsTextAndType) {
  json_node_t root = json_node_t::parse(R"({"a": {"b": 1}, "c": [1]})");
  root.set_text("t");
  root.clear();
  EXPECT_EQ(root.type(), json_node_t::OBJECT);
  EXPECT_EQ(root.size(), 0);
  EXPECT_EQ(root.text(), "t");
  EXPECT_EQ(root.get("a").type(), json_node_t::NONE);
}

// add_member appends without looking for the key, where set would merge into the member already
// there.
TEST(JsonNode, AddMemberRepeatsKeys) {
  json_node_t root(json_node_t::OBJECT);
  root.add_member("k", number("1"));
  root.add_member("k", number("2"));
  EXPECT_EQ(root.size(), 2);
  EXPECT_EQ(root.get("k").text(), "2");
  EXPECT_EQ(root.find("k").text(), "1");
}

TEST(JsonNode, TolerantReading) {
  // A token that cannot start a value becomes a none member; tokens after
  // the first complete value are ignored.
  const json_node_t gap = json_node_t::parse(R"({"a": , "b": 2})");
  EXPECT_EQ(gap.get("a").type(), json_node_t::NONE);
  const json_node_t closed = json_node_t::parse(R"({"a": })");
  // The brace stands where the value should be, yet it still closes the object. If it were used up
  // as the value, the object would be unfinished and the whole document none.
  EXPECT_EQ(closed.size(), 1);
  EXPECT_EQ(closed.get("a").type(), json_node_t::NONE);
  const json_node_t trailing = json_node_t::parse(R"({"a": 1} } ] garbage)");
  EXPECT_EQ(trailing.get("a").text(), "1");
  const json_node_t loose = json_node_t::parse(R"({"a" 1 "b" = 2, "c":[1 2,]})");
  EXPECT_EQ(loose.get("a").as_string(), "b");  // "1" was taken as the colon
  EXPECT_EQ(loose.get("=").type(), json_node_t::NONE);
  // The missing comma between the items and the extra one before the bracket are both accepted,
  // and the latter adds no empty third item.
  EXPECT_EQ(loose.get("c").size(), 2);
  EXPECT_EQ(json_node_t::parse("xyz").type(), json_node_t::NONE);
  EXPECT_EQ(json_node_t::parse("[]").size(), 0);
  EXPECT_EQ(json_node_t::parse("{}").type(), json_node_t::OBJECT);
}

// An unfinished document gives none for the whole, not the part read so far, so checking the
// root's type is enough. Some cases look closed but are not: an unrecognised token runs to the
// next blank, so in [xyz] and [1, @] it takes the bracket with it.
TEST(JsonNode, UnfinishedDocumentsAreNone) {
  const char* cases[] = {
      "{", "[", "{\"a\"", "{\"a\":", "{\"a\":1", "{\"a\":1,", "[1,2", "[1,", "[,]", "[xyz]", "[1, @]",
      "{\"a\":[}", "{\"a\":[1,{\"b\":}", "[[[[", "{\"a\":{\"b\":{\"c\":1}}", "{\"unterminated: 1}",
  };
  for (const char* text : cases) EXPECT_EQ(json_node_t::parse(text).type(), json_node_t::NONE) << text;
}

// Exactly MAX_DEPTH open arrays are accepted and one more is refused. The 200000 braces would be
// none anyway, being unclosed; what counts is that the call returns, where a reader recursing
// without a bound could exhaust the stack.
TEST(JsonNode, NestingDepthIsBounded) {
  const auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  const json_node_t deepest = json_node_t::parse(nested(json_node_t::MAX_DEPTH));
  EXPECT_EQ(deepest.type(), json_node_t::ARRAY);
  EXPECT_EQ(json_node_t::parse(nested(json_node_t::MAX_DEPTH + 1)).type(), json_node_t::NONE);
  EXPECT_EQ(json_node_t::parse(std::string(200000, '{')).type(), json_node_t::NONE);
}

}  // namespace
}  // namespace sonaro
