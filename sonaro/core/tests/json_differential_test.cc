// Random documents read by both json_node_t and nlohmann-json must agree on
// every value, and what to_text writes must read back as the same document.

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>

#include "sonaro/core/json_node.h"

namespace sonaro {
namespace {

using ordered_json = nlohmann::ordered_json;

// Valid JSON without exponents, with unique keys per object and irregular
// whitespace (space, LF, CR) between tokens.
class document_generator_t {
 public:
  explicit document_generator_t(uint32_t seed) : rng_(seed) {}

  std::string document() { return object(0); }

 private:
  // Gives 0 to n - 1, so n must be at least 1. How the distribution maps engine output to numbers
  // is up to the standard library, so a seed repeats its documents only with the same library.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string gap() {
    // The empty string is listed twice, so a third of the gaps are empty.
    static const char* gaps[] = {"", "", " ", "\n  ", "\r\n", "  "};
    return gaps[pick(6)];
  }

  std::string key(std::set<std::string>& used) {
    static const char* words[] = {"beam", "nthread", "type", "mode", "a b", "args", "x", "lm", "dnet"};
    // Draws again until the key is new to this object. The 9 words, bare or with 0 to 99 added,
    // give 909 keys against at most 11 members, so the loop ends quickly.
    for (;;) {
      std::string k = words[pick(9)];
      if (pick(2)) k += std::to_string(pick(100));
      if (used.insert(k).second) return k;
    }
  }

  std::string string_value() {
    // The pieces are JSON source, not values: "\\n" puts a backslash and an n into the document
    // for the readers to decode. The surrogate pair is one piece, so it is never split, and
    // brackets or "true" inside a string must stay plain text.
    static const char* pieces[] = {"a",      "Zz",     " ",      "\\\"",   "\\\\",   "\\/",          "\\b",
                                   "\\f",    "\\n",    "\\r",    "\\t",    "\\u00e9", "\\u20AC",       "\\u0041",
                                   "C:\\\\", "\xC3\xA9", "'",    "{[,:]}", "true",   "\\uD83D\\uDE00", "-1"};
    std::string s = "\"";
    const int n = pick(8);
    for (int i = 0; i < n; ++i) s += pieces[pick(21)];
    return s + "\"";
  }

  std::string number_value() {
    std::string s = pick(3) == 0 ? "-" : "";
    // JSON allows no leading zeros, so the whole part is either a single 0 or a number from 1 to
    // 100000; "-0.50" is possible, "007" is not.
    s += pick(4) == 0 ? "0" : std::to_string(1 + pick(100000));
    if (pick(2)) {
      s += ".";
      const int digits = 1 + pick(6);
      for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + pick(10));
    }
    return s;
  }

  std::string value(int depth) {
    // From depth 5 on only the first five kinds can be drawn, all of them scalars, and that is
    // what ends the recursion.
    const int kind = pick(depth < 5 ? 8 : 5);
    switch (kind) {
      case 0: return string_value();
      case 1: return number_value();
      case 2: return pick(2) ? "true" : "false";
      case 3: return "null";
      case 4: return string_value();
      case 5:
      case 6: return object(depth + 1);
      default: return array(depth + 1);
    }
  }

  std::string object(int depth) {
    std::set<std::string> used;
    std::string s = "{" + gap();
    const int n = pick(depth == 0 ? 12 : 6);
    for (int i = 0; i < n; ++i) {
      // The comma goes before every member but the first, so none trails and an object with no
      // members is valid.
      if (i) s += "," + gap();
      s += "\"" + key(used) + "\"" + gap() + ":" + gap() + value(depth) + gap();
    }
    return s + "}";
  }

  std::string array(int depth) {
    std::string s = "[" + gap();
    const int n = pick(5);
    for (int i = 0; i < n; ++i) {
      if (i) s += gap() + "," + gap();
      s += value(depth);
    }
    return s + gap() + "]";
  }

  std::mt19937 rng_;
};

// Walks both trees together, led by the reference. A failed ASSERT only leaves the current call,
// so a wrong type or size skips that subtree while its siblings are still compared; `where` holds
// the path for the message, such as "/args[2]".
void expect_same(const json_node_t& node, const ordered_json& ref, const std::string& where) {
  switch (ref.type()) {
    case ordered_json::value_t::object: {
      ASSERT_EQ(node.type(), json_node_t::OBJECT) << where;
      ASSERT_EQ(node.size(), static_cast<int>(ref.size())) << where;
      int i = 0;
      // ordered_json keeps the order of the document, so position i must hold the same key in
      // both. Each child is compared twice, by position and by name, which doubles the work with
      // every level of objects.
      for (const auto& [k, v] : ref.items()) {
        EXPECT_EQ(node.key_at(i), k) << where;
        expect_same(node.at(i), v, where + "/" + k);
        expect_same(node.get(k), v, where + "/" + k);
        ++i;
      }
      break;
    }
    case ordered_json::value_t::array:
      ASSERT_EQ(node.type(), json_node_t::ARRAY) << where;
      ASSERT_EQ(node.size(), static_cast<int>(ref.size())) << where;
      for (int i = 0; i < node.size(); ++i) expect_same(node.at(i), ref[i], where + "[" + std::to_string(i) + "]");
      break;
    case ordered_json::value_t::string:
      ASSERT_EQ(node.type(), json_node_t::STRING) << where;
      EXPECT_EQ(node.as_string(), ref.get<std::string>()) << where;
      break;
    case ordered_json::value_t::boolean:
      ASSERT_EQ(node.type(), json_node_t::BOOLEAN) << where;
      EXPECT_EQ(node.text(), ref.get<bool>() ? "true" : "false") << where;
      break;
    case ordered_json::value_t::null: EXPECT_EQ(node.type(), json_node_t::NULL_VALUE) << where; break;
    // The reference has separate signed, unsigned and floating kinds, all of which are NUMBER
    // here.
    default:
      ASSERT_EQ(node.type(), json_node_t::NUMBER) << where;
      // Exact equality is right for these doubles, because both sides convert the same decimal
      // text.
      EXPECT_EQ(std::strtod(node.text().c_str(), nullptr), ref.get<double>()) << where << " " << node.text();
      break;
  }
}

TEST(JsonDifferential, AgreesWithNlohmannOnGeneratedDocuments) {
  const uint32_t seed = 20261215;
  document_generator_t generator(seed);
  for (int n = 0; n < 300; ++n) {
    const std::string text = generator.document();
    // A failure prints the seed, the index and the whole document, which is enough to reproduce
    // it.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", document " + std::to_string(n) + ":\n" + text);
    const ordered_json ref = ordered_json::parse(text);
    const json_node_t node = json_node_t::parse(text);
    expect_same(node, ref, "");
    // The written text is read by the reference and not by json_node_t, so a mistake shared by its
    // own reader and writer cannot cancel out.
    EXPECT_EQ(ordered_json::parse(node.to_text("")), ref);
    // Fatal failures inside expect_same do not end this function, so the loop stops here after the
    // first document that differs.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace sonaro
