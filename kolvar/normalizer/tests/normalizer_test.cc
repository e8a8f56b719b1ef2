// The normaliser over grammars built here: loading, tagging, field-order
// search, dropped tokens and the failure paths.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include <fst/float-weight.h>
#include <fst/symbol-table.h>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/normalizer/normalizer.h"
#include "kolvar/normalizer/tests/grammar_kit.h"
#include "kolvar/normalizer/tests/russian_grammar.h"

namespace tts::normalizer {
namespace {

using namespace grammar_kit;

const std::string kCurlyQuote = "\xE2\x80\x9C";

Grammar letters_abc() {
  return byte_class([](unsigned char b) { return b >= 'a' && b <= 'c'; });
}

Grammar one_digit() {
  return byte_class([](unsigned char b) { return b >= '0' && b <= '9'; });
}

// The i-th field of a seven-field group, with its blank in front.
std::string seven_field(int i) {
  return " f" + std::string(1, char('a' + i)) + ": \"" + std::to_string(i) + "\"";
}

// A token of two seven-field groups named `first` and `second`.
std::string two_seven_field_groups(const char* first, const char* second) {
  std::string groups = "tokens { ";
  for (const char* group : {first, second}) {
    groups += std::string(group) + " {";
    for (int i = 0; i < 7; ++i) groups += seven_field(i);
    groups += " } ";
  }
  return groups + "}";
}

// Tokens over a small alphabet: words of a-c, one-digit cardinals, "$" and a
// digit as money (currency written first), the curly quote alone, and "#"
// and "%", which stand for tokens of two seven-field groups (the verbaliser
// knows those of "#" only).
Grammar small_tagger() {
  const std::string groups = two_seven_field_groups("p", "q");
  const Grammar token = any_of({
      seq({rewrite("", "tokens { name: \""), plus(letters_abc()), rewrite("", "\" }")}),
      seq({rewrite("", "tokens { cardinal { integer: \""), one_digit(), rewrite("", "\" } }")}),
      seq({rewrite("$", "tokens { money { currency: \"dollars\" amount: \""), one_digit(), rewrite("", "\" } }")}),
      rewrite(kCurlyQuote, "tokens { name: \"" + kCurlyQuote + "\" }"),
      rewrite("#", groups),
      rewrite("%", two_seven_field_groups("r", "s")),
  });
  return seq({token, star(seq({accept(" "), token}))});
}

// Speaks names as they are and the digits 1-3; money only with the amount
// first; the seven-field token only with q's second and third fields swapped.
Grammar small_verbalizer() {
  const Grammar digit_words = any_of({rewrite("1", "one"), rewrite("2", "two"), rewrite("3", "three")});
  std::string groups = "tokens { p {";
  for (int i = 0; i < 7; ++i) groups += seven_field(i);
  groups += " } q {";
  for (int i : {0, 2, 1, 3, 4, 5, 6}) groups += seven_field(i);
  groups += " } }";
  return any_of({
      seq({drop("tokens { name: \""), plus(byte_class([](unsigned char b) { return b != '"'; })), drop("\" }")}),
      seq({drop("tokens { cardinal { integer: \""), digit_words, drop("\" } }")}),
      seq({drop("tokens { money { amount: \""), digit_words, rewrite("\" currency: \"", " "),
           plus(byte_class([](unsigned char b) { return b >= 'a' && b <= 'z'; })), drop("\" } }")}),
      rewrite(groups, "found"),
  });
}


std::shared_ptr<Normalizer> load_model(const std::string& directory) {
  auto normalizer = std::make_shared<Normalizer>();
  normalizer->load(io::DirectoryModelReader("."), directory);
  return normalizer;
}

class NormalizerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { write_model("small", small_tagger(), small_verbalizer()); }

  // The result of normalising `text` and what was written to stderr meanwhile.
  static std::pair<std::string, std::string> normalize_logged(const std::string& text) {
    static const std::shared_ptr<Normalizer> normalizer = load_model("small");
    ::testing::internal::CaptureStderr();
    std::string result;
    try {
      result = normalizer->normalize(text);
    } catch (...) {
      ::testing::internal::GetCapturedStderr();
      throw;
    }
    return {result, ::testing::internal::GetCapturedStderr()};
  }
};

TEST_F(NormalizerTest, SpeaksEveryToken) {
  struct Case { std::string text, spoken; };
  const Case cases[] = {
      {"", ""},
      {"ab c", "ab c"},
      {"a 1 b 2", "a one b two"},
      // Vertical bars and doubled blanks never reach the tagger.
      {"a|b  |  c", "ab c"},
      // The tagger only knows the curly quote; it comes back as an ASCII quote, paired.
      {"a \" b \" c", "a \"b\" c"},
      {"c " + kCurlyQuote + " a", "c \" a"},
      // The verbaliser takes money only with the amount first: the second order.
      {"$2 a", "two dollars a"},
      // The accepted order of the two seven-field groups is the 121st variant
      // of 50 million.
      {"a # b", "a found b"},
  };
  for (const Case& c : cases) {
    const auto [result, log] = normalize_logged(c.text);
    EXPECT_EQ(result, c.spoken) << c.text;
    EXPECT_EQ(log, "") << c.text;
  }
}

TEST_F(NormalizerTest, TokenNoOrderSpeaksIsLeftOut) {
  const auto [result, log] = normalize_logged("a 7 b 9");
  EXPECT_EQ(result, "a b");
  EXPECT_EQ(log,
            "ERROR: Verbalize failed for \"tokens { cardinal { integer: \"7\" } }\"\n"
            "ERROR: Verbalize failed for \"tokens { cardinal { integer: \"9\" } }\"\n");
}

// 50 million orders of its fields: the verbaliser is asked for 5040 of
// them, not for every one (which took minutes).
TEST_F(NormalizerTest, TokenOfManyOrdersIsTriedAtMostTheCap) {
  const auto [result, log] = normalize_logged("a % b");
  EXPECT_EQ(result, "a b");
  EXPECT_EQ(log, "ERROR: Verbalize failed for \"" + two_seven_field_groups("r", "s") + "\"\n");
}

TEST_F(NormalizerTest, TextTheTaggerRejectsIsAnError) {
  struct Case { std::string text, shown; };
  const Case cases[] = {
      {"a  d", "a d"},
      {"x", "x"},
      {"a 12", "a 12"},
      {" a", " a"},
      {"|", ""},
  };
  for (const Case& c : cases) {
    const std::string message = "Classify failed for \"" + c.shown + "\"";
    ::testing::internal::CaptureStderr();
    std::string error = "no error";
    try {
      load_model("small")->normalize(c.text);
    } catch (const TTSException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, message) << c.text;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: " + message + "\n") << c.text;
  }
}

TEST(NormalizerLoadTest, RefusesUnsoundGrammars) {
  const Grammar good = rewrite("a", "tokens { name: \"a\" }");
  write_model("good", good, rewrite("tokens { name: \"a\" }", "a"));
  io::DirectoryModelReader reader(".");

  Grammar dangling = rewrite("tokens { name: \"a\" }", "a");
  dangling.AddArc(0, fst::StdArc('b', 'b', 0, 1000));
  write_model("dangling", good, dangling);

  fst::VectorFst<fst::LogArc> log_arcs;
  log_arcs.SetStart(log_arcs.AddState());
  log_arcs.SetFinal(0, 0);
  std::filesystem::create_directories("log_arcs");
  ASSERT_TRUE(good.Write("log_arcs/tokenize_and_classify.fst"));
  ASSERT_TRUE(log_arcs.Write("log_arcs/verbalize.fst"));

  // A cycle that reads nothing, in a tagger whose header states it is acyclic.
  Grammar misstated = seq({good, star(rewrite("", "", 1.0f))});
  misstated.SetProperties(fst::kAcyclic | fst::kInitialAcyclic | fst::kTopSorted,
                          fst::kAcyclic | fst::kCyclic | fst::kInitialAcyclic | fst::kInitialCyclic |
                              fst::kTopSorted | fst::kNotTopSorted);
  write_model("misstated", misstated, good);

  Grammar negative_label = rewrite("tokens { name: \"a\" }", "a");
  negative_label.AddArc(0, fst::StdArc(-3, 'b', 0, 1));
  write_model("negative_label", good, negative_label);

  // Labels past one byte: 1076 is the code point of "д"; 256 would print as NUL.
  const auto with_label = [](Grammar g, int ilabel, int olabel) {
    g.AddArc(2, fst::StdArc(ilabel, olabel, 0, 3));
    return g;
  };
  write_model("label_1076", good, with_label(rewrite("tokens { name: \"a\" }", "a"), 'b', 1076));
  write_model("label_300", good, with_label(rewrite("tokens { name: \"a\" }", "a"), 'b', 300));
  write_model("label_256", with_label(rewrite("a", "tokens { name: \"a\" }"), 256, 'b'), good);

  std::filesystem::create_directories("garbage");
  std::ofstream("garbage/tokenize_and_classify.fst") << "not a grammar";
  ASSERT_TRUE(good.Write("garbage/verbalize.fst"));

  ASSERT_TRUE(good.Write("good/whole.fst"));
  std::string whole;
  {
    std::ifstream in("good/whole.fst", std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::create_directories("truncated");
  std::ofstream("truncated/tokenize_and_classify.fst", std::ios::binary) << whole.substr(0, whole.size() - 3);
  ASSERT_TRUE(good.Write("truncated/verbalize.fst"));

  // Counts and lengths beyond the file: the fst type's length, the state
  // count and the first state's arc count (offsets of a file without symbol
  // tables).
  const auto write_patched = [&whole, &good](const std::string& directory, size_t offset, int64_t value, size_t width) {
    std::string bytes = whole;
    std::memcpy(&bytes[offset], &value, width);
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/tokenize_and_classify.fst", std::ios::binary) << bytes;
    ASSERT_TRUE(good.Write(directory + "/verbalize.fst"));
  };
  write_patched("long_type", 4, 0x7fffffff, 4);
  write_patched("many_states", 50, int64_t{1} << 40, 8);
  write_patched("many_arcs", 70, int64_t{1} << 40, 8);
  write_patched("negative_arcs", 70, -2, 8);

  std::filesystem::create_directories("missing");
  ASSERT_TRUE(good.Write("missing/tokenize_and_classify.fst"));

  struct Case { std::string directory, error; };
  const Case cases[] = {
      {"dangling", "Invalid grammar file: dangling/verbalize.fst"},
      {"log_arcs", "Invalid grammar file: log_arcs/verbalize.fst"},
      {"misstated", "Invalid grammar file: misstated/tokenize_and_classify.fst"},
      {"negative_label", "Invalid grammar file: negative_label/verbalize.fst"},
      {"label_1076", "Invalid grammar file: label_1076/verbalize.fst: state 2 has the label 1076, outside 1-255"},
      {"label_300", "Invalid grammar file: label_300/verbalize.fst: state 2 has the label 300, outside 1-255"},
      {"label_256",
       "Invalid grammar file: label_256/tokenize_and_classify.fst: state 2 has the label 256, outside 1-255"},
      {"garbage", "Invalid grammar file: garbage/tokenize_and_classify.fst"},
      {"truncated", "Invalid grammar file: truncated/tokenize_and_classify.fst"},
      {"long_type", "Invalid grammar file: long_type/tokenize_and_classify.fst"},
      {"many_states", "Invalid grammar file: many_states/tokenize_and_classify.fst"},
      {"many_arcs", "Invalid grammar file: many_arcs/tokenize_and_classify.fst"},
      {"negative_arcs", "Invalid grammar file: negative_arcs/tokenize_and_classify.fst"},
      {"missing", "missing/verbalize.fst does not exist"},
      {"nowhere", "nowhere/tokenize_and_classify.fst does not exist"},
  };
  Normalizer normalizer;
  EXPECT_THROW(normalizer.normalize("a"), std::logic_error);
  normalizer.load(reader, "good");
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();  // OpenFst's own diagnostics
    std::string error = "no error";
    try {
      normalizer.load(reader, c.directory);
    } catch (const std::exception& e) {
      error = e.what();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, c.error) << c.directory;
    // A refused load leaves the grammars in use as they were.
    EXPECT_EQ(normalizer.normalize("a"), "a") << c.directory;
  }
}

// A cycle that reads nothing and weighs below zero makes every path through
// it cheaper on each turn, so the search for the best one never ends.
TEST(NormalizerLoadTest, RefusesGrammarsWhoseSearchNeverEnds) {
  const Grammar tagger = rewrite("a", "tokens { name: \"a\" }");
  const Grammar verbalizer = rewrite("tokens { name: \"a\" }", "a");
  // An empty rewrite closed under star is one state with a loop of its weight.
  const auto loop = [](float weight) { return star(rewrite("", "", weight)); };
  // Two arcs that read nothing, from the start state and back to it.
  const auto two_arc_loop = [&](float there, float back) {
    Grammar g = tagger;
    const auto side = g.AddState();
    g.AddArc(g.Start(), fst::StdArc(0, 0, there, side));
    g.AddArc(side, fst::StdArc(0, 0, back, g.Start()));
    return g;
  };
  // A negative loop on a state that no input reaches, or that reaches no final state.
  Grammar unreachable = tagger;
  const auto island = unreachable.AddState();
  unreachable.AddArc(island, fst::StdArc(0, 0, -1.0f, island));
  unreachable.SetFinal(island, 0);
  Grammar dead_end = tagger;
  const auto trap = dead_end.AddState();
  dead_end.AddArc(dead_end.Start(), fst::StdArc(0, 0, 0, trap));
  dead_end.AddArc(trap, fst::StdArc(0, 0, -1.0f, trap));

  const std::string refused = ": a cycle that reads no input weighs less than nothing.";
  struct Case { std::string directory; Grammar tagger, verbalizer; std::string error; };
  const Case cases[] = {
      {"negative_loop", seq({tagger, loop(-0.5f)}), verbalizer,
       "Invalid grammar file: negative_loop/tokenize_and_classify.fst" + refused},
      {"negative_verbalizer", tagger, seq({loop(-2.0f), verbalizer}),
       "Invalid grammar file: negative_verbalizer/verbalize.fst" + refused},
      {"negative_sum", two_arc_loop(1.0f, -1.5f), verbalizer,
       "Invalid grammar file: negative_sum/tokenize_and_classify.fst" + refused},
      // Cycles the search gets out of.
      {"positive_sum", two_arc_loop(-1.0f, 1.5f), verbalizer, "ok"},
      {"zero_loop", seq({tagger, loop(0.0f)}), verbalizer, "ok"},
      {"positive_loop", seq({loop(3.0f), tagger}), verbalizer, "ok"},
      {"reading_loop", seq({tagger, star(rewrite(" ", "", -1.0f))}), verbalizer, "ok"},
      {"unreachable", unreachable, verbalizer, "ok"},
      {"dead_end", dead_end, verbalizer, "ok"},
  };
  for (const Case& c : cases) {
    write_model(c.directory, c.tagger, c.verbalizer);
    Normalizer normalizer;
    std::string error = "ok";
    try {
      normalizer.load(io::DirectoryModelReader("."), c.directory);
    } catch (const TTSException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.directory;
    // A refused grammar that loaded anyway would never let normalize() return.
    if (error == "ok" && c.error == "ok") {
      EXPECT_EQ(normalizer.normalize("a"), "a") << c.directory;
    }
  }
}

// One byte read in `ways` ways at once: parallel arcs, which a bound on
// states alone does not see.
Grammar parallel_bytes(int ways) {
  Grammar g;
  g.AddState();
  g.AddState();
  g.SetStart(0);
  g.SetFinal(1, fst::TropicalWeight::One());
  for (int i = 0; i < ways; ++i) g.AddArc(0, fst::StdArc('a', 'x', static_cast<float>(i), 1));
  return g;
}

// A verbaliser of `branches` branches that each follow the whole token and
// then fail, so every field order tried costs branches times its length.
Grammar failing_branches(int branches) {
  Grammar all = rewrite("never", "");
  for (int i = 0; i < branches; ++i) {
    all = any_of({all, seq({plus(byte_class([](unsigned char b) { return b != 'Z'; })),
                            accept("Z" + std::to_string(i))})});
  }
  return all;
}

// A token of seven groups of seven fields (5040 orders of its groups).
std::string seven_seven_field_groups() {
  std::string token = "tokens { ";
  for (int g = 0; g < 7; ++g) {
    token += "g" + std::string(1, char('a' + g)) + " {";
    for (int i = 0; i < 7; ++i) token += seven_field(i);
    token += " } ";
  }
  return token + "}";
}

// The work of a sentence, states and arcs of every machine it makes (the
// verbaliser's for every field order tried), is bounded by 2 MiB units and
// 256 per byte: past it the sentence is refused by name, before it costs
// more. Each grammar speaks a short sentence.
TEST(NormalizerLoadTest, SentencesPastTheirWorkAreRefusedNamingThem) {
  const Grammar to_name = rewrite("", "tokens { name: \"");
  const Grammar end_name = rewrite("", "\" }");
  const Grammar names = seq({drop("tokens { name: \""), plus(accept("x")), drop("\" }")});
  struct row_t {
    const char* what;
    Grammar tagger, verbalizer;
    std::string fits, spoken, refused;
  };
  const row_t rows[] = {
      // 1,000 bytes written for each byte read.
      {"lengthening", seq({to_name, plus(rewrite("a", std::string(1000, 'x'))), end_name}), names, "aa",
       std::string(2000, 'x'), std::string(2000, 'a')},
      // 1,000 parallel arcs for each byte (few states).
      {"parallel", seq({to_name, plus(parallel_bytes(1000)), end_name}), names, "aaa", "xxx",
       std::string(3000, 'a')},
      // A token whose orders the verbaliser's 100 branches each follow and
      // reject: one byte of text.
      {"orders", any_of({seq({to_name, plus(accept("a")), end_name}), rewrite("%", seven_seven_field_groups())}),
       any_of({seq({drop("tokens { name: \""), plus(accept("a")), drop("\" }")}), failing_branches(100)}), "aa",
       "aa", "%"},
  };
  for (const row_t& row : rows) {
    write_model(row.what, row.tagger, row.verbalizer);
    const std::shared_ptr<Normalizer> normalizer = load_model(row.what);
    EXPECT_EQ(normalizer->normalize(row.fits), row.spoken) << row.what;
    const std::string message = "Normalizer: the grammars need more than " +
                                std::to_string((size_t{1} << 21) + 256 * row.refused.size()) +
                                " states and arcs for \"" + row.refused + "\"";
    ::testing::internal::CaptureStderr();
    std::string error = "no error";
    try {
      normalizer->normalize(row.refused);
    } catch (const TTSException& e) {
      error = e.what();
    }
    EXPECT_EQ(error, message) << row.what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR: " + message + "\n") << row.what;
  }
}

// Symbol tables in the files are stepped over: the labels stay bytes.
TEST(NormalizerLoadTest, AcceptsGrammarsWithSymbolTables) {
  fst::SymbolTable symbols("bytes");
  symbols.AddSymbol("<eps>", 0);
  for (int b = 1; b < 256; ++b) symbols.AddSymbol("b" + std::to_string(b), b);
  Grammar tagger = small_tagger();
  Grammar verbalizer = small_verbalizer();
  for (Grammar* g : {&tagger, &verbalizer}) {
    g->SetInputSymbols(&symbols);
    g->SetOutputSymbols(&symbols);
  }
  write_model("with_symbols", tagger, verbalizer);
  EXPECT_EQ(load_model("with_symbols")->normalize("a 1 $2"), "a one two dollars");
}

// The expected readings are ordinary Russian, written by hand.
TEST(RussianNormalizerTest, NumberDateAndAbbreviation) {
  write_model("russian", russian_tagger(), russian_verbalizer());
  const std::shared_ptr<Normalizer> normalizer = load_model("russian");
  struct Case { std::string text, spoken; };
  const Case cases[] = {
      {"Фестиваль 12.05.2024 соберёт 250 художников, музыкантов и т.д., а вход будет свободным.",
       "Фестиваль двенадцатого мая две тысячи двадцать четвёртого года соберёт двести пятьдесят художников, "
       "музыкантов и так далее, а вход будет свободным."},
      {"Отчёт от 01.01.2000 описывает 7 залов и 101 экспонат.",
       "Отчёт от первого января двухтысячного года описывает семь залов и сто один экспонат."},
      {"Пришли 0 и 40 и 115 и 999, 31.12.2099 и т.д.",
       "Пришли ноль и сорок и сто пятнадцать и девятьсот девяносто девять, "
       "тридцать первого декабря две тысячи девяносто девятого года и так далее"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(normalizer->normalize(c.text), c.spoken) << c.text;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.text;
  }
}

}  // namespace
}  // namespace tts::normalizer
