/*
 * Checks the 16-byte in-memory form of the char16_t string against its public accessors, and the
 * ownership rules of the shared block behind longer texts. Tests build strings, take a Record of
 * their raw bytes and compare units, words and the block's count with the expected values. The
 * fixture's SetUp takes a baseline of the allocation counters, so block and byte checks are
 * differences from that point rather than absolute totals.
 */
#include "vesk/string/basic_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using String = vesk::BasicString<char16_t>;

// The record as the platform reads it.
struct Record {
  // Copies the string's bytes as they are now, so later changes to the string don't show here. The
  // block itself is not copied: block() and block_count() follow the saved pointer and are valid
  // only while some string still holds that block.
  explicit Record(const String& s) { std::memcpy(bytes, &s, sizeof bytes); }
  // Index i runs from 0 to 7 over the 16 bytes. memcpy reads the unit without alignment or
  // aliasing trouble.
  std::uint16_t unit(int i) const {
    std::uint16_t u;
    std::memcpy(&u, bytes + 2 * i, 2);
    return u;
  }
  std::uint32_t word(int offset) const {
    std::uint32_t w;
    std::memcpy(&w, bytes + offset, 4);
    return w;
  }
  // Meaningful only for a string that is not inline; an inline one keeps text in these same
  // leading bytes.
  const unsigned char* block() const {
    const unsigned char* p;
    std::memcpy(&p, bytes, sizeof p);
    return p;
  }
  // The count fills the first 4 bytes of the block and the text follows at byte 4. It is read at
  // call time, so an old Record reports the current count.
  std::uint32_t block_count() const {
    std::uint32_t c;
    std::memcpy(&c, block(), 4);
    return c;
  }
  unsigned char bytes[16];
};

class PlatformString : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = nimbra_live_allocations();
    allocated_ = nimbra_allocated_bytes();
    freed_ = nimbra_sized_freed_bytes();
  }
  // Signed, so freeing more blocks than were made since the baseline gives a negative number
  // instead of wrapping.
  std::int64_t new_blocks() const { return nimbra_live_allocations() - live_; }
  std::uint64_t allocated() const { return nimbra_allocated_bytes() - allocated_; }
  std::uint64_t freed() const { return nimbra_sized_freed_bytes() - freed_; }

  std::int64_t live_ = 0;
  std::uint64_t allocated_ = 0;
  std::uint64_t freed_ = 0;
};

TEST_F(PlatformString, ShortTextsAreInlineWithTheirSpareRoom) {
  const std::u16string texts[] = {u"", u"a", u"App", u"Мир", u"ёжик", u"12345", u"\U0001F600"};
  for (const std::u16string& text : texts) {
    const String s(text.c_str());
    const Record r(s);
    const std::size_t n = text.size();
    ASSERT_LE(n, 5u);
    EXPECT_TRUE(s.is_inline()) << n;
    // Unit 7 holds the spare room, not the length: "App" gives 5 - 3 = 2, and "12345" gives 0. The
    // emoji is a surrogate pair, so it counts as 2 and leaves 3.
    EXPECT_EQ(r.unit(7), 5 - n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(r.unit(static_cast<int>(i)), text[i]);
    EXPECT_EQ(r.unit(static_cast<int>(n)), 0) << "terminator";
    EXPECT_EQ(s.size(), n);
    EXPECT_EQ(s.view(), text);
    EXPECT_EQ(s.data()[n], u'\0');
  }
  EXPECT_EQ(new_blocks(), 0);
  EXPECT_EQ(allocated(), 0u);
}

TEST_F(PlatformString, EmptyStringHasUnitZeroAndFiveSpare) {
  const String defaulted;
  const String from_literal(u"");
  for (const String* s : {&defaulted, &from_literal}) {
    const Record r(*s);
    EXPECT_EQ(r.unit(0), 0);
    EXPECT_EQ(r.unit(7), 5);
    EXPECT_TRUE(s->empty());
  }
}

// The block size is a 4-byte count plus two bytes for each unit and for the terminator.
// "App/Microphone" has 14 units, so 4 + 2 * 15 = 34 bytes.
TEST_F(PlatformString, LongTextsGoToABlockOfTwiceCapacityPlusSix) {
  struct Case {
    std::u16string text;
    std::uint64_t block_bytes;
  };
  // Cyrillic (one unit each) and a surrogate pair (two units) count as
  // code units, not characters.
  const Case cases[] = {{u"abcdef", 18},
                        {u"App/Microphone", 34},
                        {u"Привет", 18},
                        {u"smile \U0001F600", 22},
                        {u"App/Speakers", 30}};
  for (const Case& c : cases) {
    // Takes a new baseline for each case, so the byte totals below cover one string only.
    SetUp();
    {
      const String s(c.text.c_str());
      const Record r(s);
      EXPECT_FALSE(s.is_inline());
      // Unit 7 is the upper half of the word at offset 12, whose top bit marks a block. Inline
      // strings hold at most 5 here, so the two forms can't be confused.
      EXPECT_GE(r.unit(7), 0x8000);
      EXPECT_EQ(r.word(8), c.text.size());
      EXPECT_EQ(r.word(12), static_cast<std::uint32_t>(c.text.size()) | 0x80000000u);
      EXPECT_EQ(r.block_count(), 1u);
      EXPECT_EQ(std::memcmp(r.block() + 4, c.text.data(), 2 * c.text.size()), 0);
      char16_t terminator;
      std::memcpy(&terminator, r.block() + 4 + 2 * c.text.size(), 2);
      EXPECT_EQ(terminator, u'\0');
      EXPECT_EQ(s.view(), c.text);
      EXPECT_EQ(new_blocks(), 1);
      EXPECT_EQ(allocated(), c.block_bytes);
    }
    // The string has left its scope, so its destructor has already given the block back.
    EXPECT_EQ(new_blocks(), 0);
    EXPECT_EQ(freed(), c.block_bytes) << "freed with the size it was made with";
  }
}

TEST_F(PlatformString, CopiesShareTheBlockAndTheLastReleaseFreesIt) {
  String original(u"Распознавание");
  const Record before(original);
  String copy(original);
  String assigned;
  assigned = copy;
  EXPECT_EQ(new_blocks(), 1);
  EXPECT_EQ(Record(copy).block(), before.block());
  EXPECT_EQ(Record(assigned).block(), before.block());
  // The Record was taken before the copies but reads the count through its pointer, so it sees all
  // three holders: original, copy and assigned.
  EXPECT_EQ(before.block_count(), 3u);

  // Releasing a string whose block count is above one only lowers it.
  original.reset();
  EXPECT_TRUE(original.empty());
  EXPECT_EQ(Record(original).unit(7), 5);
  EXPECT_EQ(Record(copy).block_count(), 2u);
  EXPECT_EQ(copy.view(), u"Распознавание");
  EXPECT_EQ(new_blocks(), 1);
  EXPECT_EQ(freed(), 0u);

  copy.reset();
  EXPECT_EQ(assigned.view(), u"Распознавание");
  assigned.reset();
  EXPECT_EQ(new_blocks(), 0);
  // The text has 13 units, so the block is 2 * 13 + 6 = 32 bytes and is freed once, by the last
  // holder.
  EXPECT_EQ(freed(), 2u * 13 + 6);
  assigned.reset();  // releasing the empty string again changes nothing
  EXPECT_EQ(new_blocks(), 0);
}

TEST_F(PlatformString, MovesTransferTheBlockWithoutCounting) {
  String a(u"moved text");
  const Record r(a);
  String b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(Record(b).block(), r.block());
  EXPECT_EQ(Record(b).block_count(), 1u);
  // Five units fit inline, so c owns no block before the move and the live count stays at one
  // afterwards.
  String c(u"short");
  c = std::move(b);
  EXPECT_EQ(c.view(), u"moved text");
  EXPECT_EQ(new_blocks(), 1);
  String d(u"other long text");
  d = c;  // the old block of d goes, c's is shared
  EXPECT_EQ(new_blocks(), 1);
  EXPECT_EQ(Record(d).block_count(), 2u);
  // Self-assignment must leave the count at 2, with c and d still the two holders.
  d = d;
  EXPECT_EQ(Record(d).block_count(), 2u);
}

TEST_F(PlatformString, ShortCopiesAreIndependent) {
  String a(u"abc");
  String b(a);
  a.reset();
  EXPECT_EQ(b.view(), u"abc");
  EXPECT_EQ(new_blocks(), 0);
}

TEST_F(PlatformString, CountedConstructionStopsAtTheLength) {
  const char16_t text[] = u"abcdefgh";
  const String five(text, 5);
  const String six(text, 6);
  EXPECT_TRUE(five.is_inline());
  EXPECT_EQ(five.view(), u"abcde");
  EXPECT_EQ(six.view(), u"abcdef");
  // The source has 'g' at index 6, so this zero can only come from the string's own terminator.
  EXPECT_EQ(six.data()[6], u'\0');
  // The view's length decides the size, so a zero unit inside the text doesn't end it.
  const String embedded(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(embedded.size(), 3u);
}

TEST_F(PlatformString, UnrepresentableCapacityIsRefusedBeforeReadingOrAllocating) {
  const char16_t text[] = u"x";
  try {
    // The array holds two units, so reading the claimed length would run far past it; the refusal
    // has to come first. A length of 2^31 also collides with the top bit that marks a block.
    const String s(text, std::size_t{1} << 31);
    FAIL() << "no length error";
  } catch (const std::length_error& e) {
    const std::string message = e.what();
    // rfind with position 0 matches only at the start, making this a prefix test. What stands
    // between the prefix and "]:" is left open.
    EXPECT_EQ(message.rfind("[vesk/string:", 0), 0u) << message;
    EXPECT_NE(message.find("]: Bad new string capacity on create()"), std::string::npos);
  }
  // By the block formula this needs 2 * 0x7FFFFFFD + 6 = 0x100000000 bytes, one more than 32 bits
  // can express.
  EXPECT_THROW(String(text, 0x7FFFFFFDu), std::length_error);
  EXPECT_EQ(new_blocks(), 0);
}

// Four threads make 5000 rounds of two copies, 40000 increments matched by as many releases. A
// single lost update would leave the count different from the one reference that shared holds.
TEST_F(PlatformString, ConcurrentCopiesKeepTheCountExact) {
  const String shared(u"shared between threads");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 5000; ++i) {
        String copy(shared);
        String another = copy;
      }
    });
  }
  // The joins must come before the count is read, because Record reads it with a plain memcpy.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Record(shared).block_count(), 1u);
  EXPECT_EQ(new_blocks(), 1);
}

}  // namespace
