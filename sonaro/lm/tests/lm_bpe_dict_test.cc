// BPE dictionary over small hand-made models whose spellings follow from
// the model lines written here.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/lm/bpe_dict.h"
#include "support/lm_test_files.h"

namespace sonaro {
namespace {

using ids_t = std::vector<int16_t>;

// pad 0, word marker 1, "A" 2, "C" 3, unknown 4, marker+A 5, "B" 6, marker+C 7, "," 8:
// "ab" (upper-cased first) is spelled [5, 6] and "c" [7]. No "'" but ",": commas stay in words.
const char* const kModel = "5 2\n9601 1\n65 2\n67 3\n66 6\n44 8\n1 2 5\n1 3 7\n4 0 -1 -1\n";

// Cyrillic letters К О Т Ё Ж and the marker; no punctuation at all.
const char* const kCyrillic = "6 0\n9601 0\n1050 1\n1054 2\n1058 3\n1025 4\n1046 5\n6 7 -1 -1\n";

// Stands in for an extension dictionary: whatever word is asked for, it answers with the same list
// of variants, so a test chooses exactly what the BPE dictionary has to spell.
class fake_ext_t : public lm_ext_dict_base_t {
 public:
  explicit fake_ext_t(std::vector<std::string> parts) : parts_(std::move(parts)) {}
  word_transform_t transcribe(std::string word) override { return {word, parts_, -1}; }
  int32_t size() override { return static_cast<int32_t>(parts_.size()); }
  // Counts the calls and leaves the variants in place, so a test can tell that the dictionary
  // passed its own clear on.
  void clear() override { ++cleared; }
  int cleared = 0;

 private:
  std::vector<std::string> parts_;
};

// Keeps the text of debug lines and drops the other levels. The mutex covers writing alone; the
// tests read and clear the list directly, between calls to the dictionary.
class capture_log_t : public internal_log_handler_t {
 public:
  void log(int level, std::string text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (level == LOG_DEBUG) lines.push_back(text);
  }
  std::vector<std::string> lines;

 private:
  std::mutex mutex_;
};

// Reads the model from memory, so each test can hold its own dictionary. Without an extension
// argument the dictionary gets a null one.
std::unique_ptr<bpe_dict_t> dict_from(const std::string& model, std::shared_ptr<lm_ext_dict_base_t> ext = nullptr) {
  return std::make_unique<bpe_dict_t>(lm_test::reader_over(model, "d.bpe"), "d.bpe", std::move(ext), 0.0f);
}

TEST(BpeDict, TranscribeUpperCasesAndDropsUnknownPunctuation) {
  auto dict = dict_from(kModel);
  const auto r = dict->transcribe("a'b");
  EXPECT_EQ(r.word, "a'b");
  ASSERT_EQ(r.spellings.size(), 1u);
  // The apostrophe is no model character and is dropped, leaving "AB": marker 1 and A 2 merge to
  // 5, and B stays 6. The returned word keeps the caller's spelling.
  EXPECT_EQ(r.spellings[0], (ids_t{5, 6}));
  EXPECT_EQ(dict->transcribe("a,b").spellings[0], (ids_t{5, 8, 6}));
  // An empty word has one spelling of no ids, while a word with unknown letters has no spelling at
  // all. Callers can tell the two apart.
  const auto empty = dict->transcribe("");
  ASSERT_EQ(empty.spellings.size(), 1u);
  EXPECT_TRUE(empty.spellings[0].empty());
  EXPECT_TRUE(dict->transcribe("zz").spellings.empty());

  auto cyr = dict_from(kCyrillic);
  const auto k = cyr->transcribe("кот");
  EXPECT_EQ(k.word, "кот");
  ASSERT_EQ(k.spellings.size(), 1u);
  EXPECT_EQ(k.spellings[0], (ids_t{0, 1, 2, 3}));
  // Ё (1025) lies outside the run of the other capitals, so upper-casing ё (1105) by the offset of
  // 32 that fits the other letters here would miss it.
  EXPECT_EQ(cyr->transcribe("ёж").spellings[0], (ids_t{0, 4, 5}));
  EXPECT_EQ(cyr->transcribe("кот.").spellings[0], (ids_t{0, 1, 2, 3}));
}

TEST(BpeDict, ExtensionVariants) {
  auto capture = std::make_shared<capture_log_t>();
  log_t& log = log_t::instance();
  // The log is one shared instance, so its level is saved here and put back below; otherwise later
  // tests would run at debug level.
  const int level = log.level;
  log.level = LOG_DEBUG;
  log.set_handler(capture);

  auto ext = std::make_shared<fake_ext_t>(std::vector<std::string>{"zz", "ab c"});
  auto dict = dict_from(kModel, ext);
  const auto one = dict->transcribe("x1");
  ASSERT_EQ(one.spellings.size(), 1u);
  // "zz" cannot be spelled and is left out. "ab c" is spelled as two words, 5 6 for "ab" and 7 for
  // "c", in one list of ids.
  EXPECT_EQ(one.spellings[0], (ids_t{5, 6, 7}));
  EXPECT_EQ(capture->lines, (std::vector<std::string>{"BPE DICT: transform for x1->zz", "BPE DICT: transform for x1->ab c"}));

  capture->lines.clear();
  auto none = dict_from(kModel, std::make_shared<fake_ext_t>(std::vector<std::string>{"zz"}));
  EXPECT_TRUE(none->transcribe("x1").spellings.empty());
  // With no usable variant two lines appear in this order: first for the extension, then for the
  // word as a whole. Without an extension just the second is written.
  EXPECT_EQ(capture->lines, (std::vector<std::string>{"BPE DICT: can't make transform for x1",
                                                      "BPE DICT: can't create transcript from transform x1"}));
  capture->lines.clear();
  EXPECT_TRUE(dict_from(kModel)->transcribe("x1").spellings.empty());
  EXPECT_EQ(capture->lines, (std::vector<std::string>{"BPE DICT: can't create transcript from transform x1"}));

  log.set_handler(nullptr);
  log.level = level;
  dict->clear_ext();
  EXPECT_EQ(ext->cleared, 1);
  dict_from(kModel)->clear_ext();  // without an extension: nothing happens
}

TEST(BpeDict, EncodeTextModes) {
  auto dict = dict_from(kModel);
  struct case_t {
    int mode;
    std::vector<int32_t> words, empty;
  };
  // Id 0 is the padding: mode 0 adds none, 1 puts it around words, 2 around subwords, 3 at both
  // ends and 4 at the end. Sentence marks and the double space add nothing.
  const case_t cases[] = {
      {0, {5, 6, 7}, {}},
      {1, {0, 5, 6, 0, 7, 0}, {0}},
      {2, {0, 5, 0, 6, 0, 7, 0}, {0}},
      {3, {0, 5, 6, 7, 0}, {0, 0}},
      {4, {5, 6, 7, 0}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Starts as true, so the check below proves that the call resets the flag and doesn't merely
    // leave it alone.
    bool unknown = true;
    EXPECT_EQ(dict->encode_text("<s> ab  c </s>", &unknown, c.mode), c.words);
    EXPECT_FALSE(unknown);
    EXPECT_EQ(dict->encode_text("", &unknown, c.mode), c.empty);
  }
  bool unknown = false;
  // The whole word "zz" becomes a single unknown id 4, not one for each letter, and is padded like
  // a subword.
  EXPECT_EQ(dict->encode_text("ab zz", &unknown, 2), (std::vector<int32_t>{0, 5, 0, 6, 0, 4, 0}));
  EXPECT_TRUE(unknown);
}

TEST(BpeDict, DecodeAndIds) {
  auto dict = dict_from(kModel);
  EXPECT_EQ(dict->decode({0, 4}), "");
  // Padding and unknown ids give no text. Each marker becomes a space, the leading one is removed,
  // and the letters stay upper-case.
  EXPECT_EQ(dict->decode({0, 5, 6, 0, 7, 4}), "AB C");
  // Ids 0 to 8 count, padding and unknown included, which makes 9 the first id refused below.
  EXPECT_EQ(dict->vocab_size(), 9);
  EXPECT_EQ(dict->unk_id(), 4);
  EXPECT_EQ(dict->pad_id(), 0);
  EXPECT_EQ(dict->eos_id(), -1);
  EXPECT_EQ(dict->id_to_subword(5), "\u2581A");
  EXPECT_THROW(dict->id_to_subword(9), incorrect_use_exception);
}

TEST(BpeDict, MissingFile) {
  try {
    bpe_dict_t dict(std::make_shared<if_t>("nope.bpe"), "nope.bpe", nullptr, 0.0f);
    FAIL() << "built";
  } catch (const model_not_found_exception& e) {
    EXPECT_STREQ(e.what(), "BPE DICT: Dict file not found: nope.bpe");
  }
}

}  // namespace
}  // namespace sonaro
