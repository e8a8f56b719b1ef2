// The drop augmentation: settings, the frequency band and the time runs it
// zeroes, clipping at the message's and the row's ends, and repeatability
// under a fixed seed of the C library's generator. Where a test needs the
// positions, it takes the draws from that generator itself after the same
// seed, in the documented order (aug, band width, band start, then length
// and start of each time drop), each (rand() mod 1000000) x 1e-6.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/tests/config_test_support.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"
#include "sonaro/postproc/drop_proc.h"

namespace sonaro {
namespace {

using rows_t = std::vector<std::vector<float>>;

// Reproduces one draw as a multiple of 1e-6 from 0 up to 0.999999. The product is formed in double
// and only then narrowed to float; the expected positions are truncated products of these values,
// so a different rounding could move an edge by one. Each call advances the C library's generator,
// so the number and order of calls matter as much as their values.
float reference_draw() { return static_cast<float>(static_cast<double>(std::rand() % 1000000) * 1e-6); }

// Rows of `width` values, all non-zero and distinct.
rows_t drop_filled_rows(size_t count, size_t width) {
  // The values count up across rows: at width 80, row 0 starts at 1 and row 1 at 81. A zero in a
  // result can therefore only come from a drop, and a value that moved to another cell would not
  // match.
  rows_t rows(count, std::vector<float>(width));
  for (size_t r = 0; r < count; ++r)
    for (size_t c = 0; c < width; ++c) rows[r][c] = 1.0f + static_cast<float>(r * width + c);
  return rows;
}

// `settings` is the inside of the "drop" object and `top` holds raw root members; `drop_with("",
// R"("rate": "100")")` yields `{"processors": {"drop": {}}, "rate": "100"}`. The prefix has to be
// in place before `set_params`, since it names the object to read. Exceptions pass through to the
// caller, which the refusal tests rely on.
std::shared_ptr<drop_proc_t> drop_with(const std::string& settings, const std::string& top = "") {
  auto p = std::make_shared<drop_proc_t>(nullptr);
  p->prefix = "processors/drop/";
  auto config = config_from(R"({"processors": {"drop": {)" + settings + "}}" + (top.empty() ? "" : ", " + top) + "}");
  EXPECT_TRUE(p->set_params(config, {}));
  return p;
}

// Seeds immediately before processing, so draws the caller made earlier do not count. The rows
// come in by value: the caller's copy stays as the picture from before, while the processor edits
// the message in place and returns that same message.
rows_t drop_applied(drop_proc_t& p, rows_t rows, unsigned seed) {
  std::srand(seed);
  auto msg = std::make_shared<feat_msg_t>(0, std::move(rows));
  EXPECT_EQ(p.process(msg), msg);
  return msg->rows;
}

TEST(DropProc, Settings) {
  auto p = drop_with(R"("aug": "0.5", "fdrop": "0.25", "tdrop_s": "0.1", "tdrop_count": "3")");
  EXPECT_FLOAT_EQ(p->aug, 0.5f);
  EXPECT_FLOAT_EQ(p->fdrop, 0.25f);
  EXPECT_EQ(p->tdrop_count, 3);
  EXPECT_EQ(p->tdrop_rows, 800);  // "rate" absent: 8000 rows a second
  EXPECT_EQ(p->describe(), "drop(0.250000:0.100000)");

  // A new processor, so what is left out shows its default: one time drop and a band share of 0.
  // The row count is 0.25 s x 100 = 25.
  p = drop_with(R"("tdrop_s": "0.25")", R"("rate": "100")");
  EXPECT_EQ(p->tdrop_rows, 25);
  EXPECT_EQ(p->tdrop_count, 1);
  EXPECT_EQ(p->describe(), "drop(0.000000:0.250000)");

  // Request arguments win over the configuration.
  auto config = config_from(R"({"processors": {"drop": {"aug": "0.5"}}})");
  // "tdrop_count" appears in the arguments alone, so an argument needs no matching entry in the
  // configuration.
  EXPECT_TRUE(p->set_params(config, {{"aug", "1"}, {"tdrop_count", "4"}}));
  EXPECT_FLOAT_EQ(p->aug, 1.0f);
  EXPECT_EQ(p->tdrop_count, 4);

  // Trailing characters after a number are refused, and the second call shows that "rate" is
  // checked even when the processor has no settings of its own.
  EXPECT_THROW(drop_with(R"("aug": "0.5x")"), runtime_exception);
  EXPECT_THROW(drop_with("", R"("rate": "fast")"), runtime_exception);
}

TEST(DropProc, FrequencyBandIsOneRunOfColumnsInEveryRow) {
  // With "aug" at 1 no draw can exceed it, so each seed augments. "tdrop_s" is left at 0, which
  // keeps zeroed rows out of the picture.
  auto p = drop_with(R"("aug": "1", "fdrop": "0.5")");
  const size_t w = 80;
  int banded = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    reference_draw();  // aug
    // A draw of 0.33 gives 0.5 x 0.33 x 80 = 13.2, so 13 columns. If the start draw is then 0.96,
    // the band begins at column 76 and is cut at 80 instead of reaching 89. A width of 0 takes no
    // start draw.
    const int width = static_cast<int>(0.5f * reference_draw() * static_cast<float>(w));
    const size_t start = width >= 1 ? static_cast<size_t>(reference_draw() * static_cast<float>(w)) : 0;
    const size_t end = width >= 1 ? std::min(w, start + static_cast<size_t>(width)) : 0;

    const rows_t before = drop_filled_rows(6, w);
    const rows_t after = drop_applied(*p, before, seed);
    ASSERT_EQ(after.size(), before.size());
    for (size_t r = 0; r < after.size(); ++r) {
      ASSERT_EQ(after[r].size(), w);
      for (size_t c = 0; c < w; ++c) {
        const bool in_band = c >= start && c < end;
        ASSERT_EQ(after[r][c], in_band ? 0.0f : before[r][c]) << "row " << r << " column " << c;
      }
    }
    EXPECT_LE(end - start, w / 2);
    // Guards against a test that passes because nothing was ever dropped. A band is empty only
    // when its width draw is below 1/40, so most seeds must show one.
    banded += end > start;
  }
  EXPECT_GT(banded, 30);
}

TEST(DropProc, TimeDropsZeroWholeRowsUpToTheirLength) {
  auto p = drop_with(R"("aug": "1", "tdrop_s": "0.2", "tdrop_count": "3")", R"("rate": "100")");
  // The expected lengths below are scaled by a literal 20, which holds only if the setting came
  // out as exactly 20 rows.
  ASSERT_EQ(p->tdrop_rows, 20);
  const size_t n = 100;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    reference_draw();  // aug
    std::vector<bool> zero(n, false);
    // "fdrop" is 0 here and takes no draws, so the draw after the one for aug is already the first
    // drop's length. Unlike the band, a drop of length 0 still takes its start draw; skipping it
    // would shift the drops after it. Drops may overlap, and one of 12 rows starting at row 95
    // covers 95 to 99.
    for (int k = 0; k < 3; ++k) {
      const size_t length = static_cast<size_t>(20.0f * reference_draw());
      const size_t start = static_cast<size_t>(static_cast<float>(n) * reference_draw());
      EXPECT_LT(length, 20u);
      for (size_t r = start; r < std::min(n, start + length); ++r) zero[r] = true;
    }
    const rows_t before = drop_filled_rows(n, 4);
    const rows_t after = drop_applied(*p, before, seed);
    ASSERT_EQ(after.size(), n);
    for (size_t r = 0; r < n; ++r) {
      ASSERT_EQ(after[r], zero[r] ? std::vector<float>(4, 0.0f) : before[r]) << "row " << r;
    }
  }
}

TEST(DropProc, LongTimeDropsStopAtTheLastRow) {
  // Up to 799 rows against a 10-row message.
  auto p = drop_with(R"("aug": "1", "tdrop_s": "0.1", "tdrop_count": "5")");
  // Starts lie within the 10 rows while lengths reach 799, so drops regularly run beyond the end.
  // Only the message's shape is checked here.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const rows_t after = drop_applied(*p, drop_filled_rows(10, 3), seed);
    ASSERT_EQ(after.size(), 10u);
    for (const auto& row : after) EXPECT_EQ(row.size(), 3u);
  }
}

TEST(DropProc, NarrowerRowsAreNotWrittenPastTheirEnd) {
  auto p = drop_with(R"("aug": "1", "fdrop": "1")");
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::srand(seed);
    reference_draw();
    const int width = static_cast<int>(reference_draw() * 80.0f);
    const size_t start = width >= 1 ? static_cast<size_t>(reference_draw() * 80.0f) : 0;
    const size_t end = width >= 1 ? std::min<size_t>(80, start + static_cast<size_t>(width)) : 0;

    // Row 0 keeps its 80 columns, and the band is expected on that scale for the short rows too. A
    // band over columns 4 to 33 zeroes 4 to 9 of the 10-column row, one starting at 20 leaves that
    // row alone, and the empty row stays empty.
    rows_t before = drop_filled_rows(4, 80);
    before[1].resize(10);
    before[3].resize(0);
    const rows_t after = drop_applied(*p, before, seed);
    for (size_t r = 0; r < 4; ++r) {
      ASSERT_EQ(after[r].size(), before[r].size());
      for (size_t c = 0; c < after[r].size(); ++c) {
        ASSERT_EQ(after[r][c], c >= start && c < end ? 0.0f : before[r][c]) << "row " << r << " column " << c;
      }
    }
  }
}

TEST(DropProc, RepeatableUnderOneSeed) {
  auto p = drop_with(R"("aug": "0.7", "fdrop": "0.3", "tdrop_s": "0.05", "tdrop_count": "2")", R"("rate": "400")");
  const rows_t input = drop_filled_rows(50, 40);
  int differ = 0;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    EXPECT_EQ(drop_applied(*p, input, seed), drop_applied(*p, input, seed));
    // Two seeds can give equal results when both first draws exceed 0.7 and neither message is
    // augmented, so a majority is asked for and not all ten.
    differ += drop_applied(*p, input, seed) != drop_applied(*p, input, seed + 100);
  }
  EXPECT_GT(differ, 5);
}

TEST(DropProc, AugZeroLeavesMessagesAlone) {
  auto p = drop_with(R"("aug": "0", "fdrop": "1", "tdrop_s": "1")");
  const rows_t input = drop_filled_rows(20, 8);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::srand(seed);
    // The comparison with "aug" includes equality, so a first draw of exactly 0 would augment even
    // here. Drawing in the test does no harm, because `drop_applied` seeds again.
    if (reference_draw() == 0.0f) continue;  // the one draw that augments
    EXPECT_EQ(drop_applied(*p, input, seed), input);
  }
}

TEST(DropProc, EmptyMessagesTakeNoDraw) {
  auto p = drop_with(R"("aug": "1", "fdrop": "1")");
  std::srand(9);
  // The number noted here must still be the next one after the empty message, so such messages do
  // not shift the drops of later ones under the same seed.
  const int first = std::rand();
  std::srand(9);
  auto msg = std::make_shared<feat_msg_t>(0, rows_t{});
  EXPECT_EQ(p->process(msg), msg);
  EXPECT_EQ(std::rand(), first);
}

TEST(DropProc, RefusesOtherMessages) {
  auto p = drop_with(R"("aug": "1")");
  try {
    p->process(std::make_shared<decoder_msg_t>(0, rec_result_t{}, decoder_trace_t{}));
    ADD_FAILURE() << "accepted a decoder message";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "drop_proc_t msg casting fail. drop_proc_t need feat msg.");
  }
}

// Settings the computation cannot use (shares past 1, a rate whose row
// counts overflow an int, more drops than an hour has rows) are refused with
// their key and value, and the processor keeps its previous settings.
TEST(DropProc, RefusesSettingsItCannotUse) {
  struct case_t {
    std::string args_key;
    std::string value;
    std::string top;  // the configuration's root members
    std::string refusal;
  };
  const std::string unit = "is outside 0 .. 1, what this processor can use";
  const std::string seconds = "is outside 0 .. 3600, what this processor can use";
  // The upper limit for "tdrop_count" depends on the rate: 3600 x 8000 = 28800000 and 3600 x 100 =
  // 360000, which makes 360001 the first count refused at a rate of 100.
  const std::vector<case_t> cases = {
      {"aug", "-0.1", "", "\"aug\": \"-0.1\" " + unit},
      {"aug", "1.5", "", "\"aug\": \"1.5\" " + unit},
      {"fdrop", "9223372036854775807", "", "\"fdrop\": \"9223372036854775807\" " + unit},
      {"fdrop", "-1", "", "\"fdrop\": \"-1\" " + unit},
      {"tdrop_s", "200000", R"("rate": "16000")", "\"tdrop_s\": \"200000\" " + seconds},
      {"tdrop_s", "-9223372036854775808", "", "\"tdrop_s\": \"-9223372036854775808\" " + seconds},
      {"tdrop_count", "-1", "", "\"tdrop_count\": \"-1\" is outside 0 .. 2147483647, what this processor can use"},
      {"tdrop_count", "2147483647", "",
       "\"tdrop_count\": \"2147483647\" is outside 0 .. 28800000, what this processor can use; the rows of an "
       "hour at a \"rate\" of 8000"},
      {"tdrop_count", "360001", R"("rate": "100")",
       "\"tdrop_count\": \"360001\" is outside 0 .. 360000, what this processor can use; the rows of an hour at "
       "a \"rate\" of 100"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.args_key + " " + c.value + " " + c.top);
    // The processor gets the same root members as the refused call, so both work at one rate. The
    // row count depends on that rate and is therefore noted, not written out.
    auto p = drop_with(R"("aug": "0.5", "fdrop": "0.25", "tdrop_s": "0.01", "tdrop_count": "2")", c.top);
    const int rows_before = p->tdrop_rows;
    try {
      p->set_params(config_from(c.top.empty() ? "{}" : "{" + c.top + "}"), {{c.args_key, c.value}});
      ADD_FAILURE() << "accepted";
    } catch (const runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()), c.refusal);
    }
    // Each setting is compared, not just the refused one, since a refusal must not let part of the
    // call through.
    EXPECT_FLOAT_EQ(p->aug, 0.5f);
    EXPECT_FLOAT_EQ(p->fdrop, 0.25f);
    EXPECT_EQ(p->tdrop_count, 2);
    EXPECT_EQ(p->tdrop_rows, rows_before);
  }
  // A rate whose row counts overflow an int is refused when the processor
  // is set up.
  for (const char* rate : {"2147483647", "192001", "0"}) {
    // The exception leaves `drop_with` itself, so no processor results and there are no earlier
    // settings to compare.
    try {
      drop_with(R"("tdrop_s": "1")", std::string(R"("rate": ")") + rate + "\"");
      ADD_FAILURE() << "rate " << rate << " taken";
    } catch (const runtime_exception& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"rate\": \"" + std::string(rate) + "\" is outside 1 .. 192000, what this processor can use");
    }
  }
  // The limits themselves are taken.
  auto p = drop_with(R"("aug": "1", "fdrop": "1", "tdrop_s": "3600", "tdrop_count": "360000")", R"("rate": "100")");
  EXPECT_EQ(p->tdrop_rows, 360000);
  EXPECT_EQ(p->tdrop_count, 360000);
}

// More drops than a message has rows cost no more than one per row: the
// message takes 1 + 2 x rows draws however large the count (a count of 2^31
// once took 2^32 draws per message).
TEST(DropProc, TimeDropsPerMessageAreBoundedByItsRows) {
  auto p = drop_with(R"("aug": "1", "tdrop_s": "0.05", "tdrop_count": "100000")", R"("rate": "100")");
  ASSERT_GE(p->tdrop_rows, 4);  // 0.05 s parses a little short of 5 rows
  for (size_t n : {size_t{1}, size_t{7}, size_t{40}}) {
    SCOPED_TRACE(n);
    std::srand(5);
    std::vector<bool> zero(n, false);
    reference_draw();  // aug
    // The count of 100000 is cut to the message's n rows: with the draw for aug that makes 3, 15
    // and 81 draws for 1, 7 and 40 rows.
    for (size_t k = 0; k < n; ++k) {
      const size_t length = static_cast<size_t>(static_cast<float>(p->tdrop_rows) * reference_draw());
      const size_t start = static_cast<size_t>(static_cast<float>(n) * reference_draw());
      for (size_t r = start; r < std::min(n, start + length); ++r) zero[r] = true;
    }
    // This is the number that follows the expected draws. After `drop_applied` has seeded again
    // and processed, the generator must stand at the same place, which catches one draw too many
    // or too few.
    const int next = std::rand();
    const rows_t before = drop_filled_rows(n, 3);
    const rows_t after = drop_applied(*p, before, 5);
    EXPECT_EQ(std::rand(), next);
    for (size_t r = 0; r < n; ++r) EXPECT_EQ(after[r], zero[r] ? std::vector<float>(3, 0.0f) : before[r]) << r;
  }
}

class DropProcInit : public nn_test::proc_test_t {};

TEST_F(DropProcInit, InitReadsTheModelConfiguration) {
  auto m = load_model({{"config.json", R"({"rate": "16000", "processors": {"d": {"aug": "0.25", "tdrop_s": "0.5"}}})"}});
  drop_proc_t p(m);
  // `init` alone reads the settings, with no `set_params` call from the test, and the prefix
  // passed to it selects the entry "d". The rows are 0.5 s x 16000 = 8000.
  EXPECT_TRUE(p.init("processors/d/", rec_params_t{}));
  EXPECT_FLOAT_EQ(p.aug, 0.25f);
  EXPECT_EQ(p.tdrop_rows, 8000);
}

}  // namespace
}  // namespace sonaro
