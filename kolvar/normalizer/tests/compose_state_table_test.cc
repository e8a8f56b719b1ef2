// The normaliser's composition state table over the bundled voice's grammars
// (models/numbers-ru-voice/normalizer): a lookup compares the tuples that share
// its hash value, and that number must not grow with the sentence; and the
// machine composed is OpenFst's default composition, state for state.

#include "kolvar/normalizer/compose_state_table.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fst/equal.h>
#include <fst/string.h>
#include <fst/vector-fst.h>

namespace tts::normalizer {
namespace {

using Arc = fst::StdArc;

const std::string kGrammars = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-voice/normalizer/";

std::unique_ptr<fst::StdVectorFst> read_grammar(const std::string& name) {
  std::unique_ptr<fst::StdVectorFst> grammar(fst::StdVectorFst::Read(kGrammars + name));
  if (!grammar) ADD_FAILURE() << "cannot read " << name;
  return grammar;
}

fst::StdVectorFst byte_string(const std::string& text) {
  fst::StdVectorFst input;
  fst::StringCompiler<Arc>(fst::TokenType::BYTE)(text, &input);
  return input;
}

// The composition with the normaliser's table, every state expanded; and,
// over the tuples of its states, how many tuples share each one's hash value.
double sharing_per_tuple(const fst::StdVectorFst& input, const fst::StdVectorFst& grammar,
                         fst::StdVectorFst* machine = nullptr) {
  auto* table = new ComposeStateTable(input, grammar);
  ComposeOptions options;
  options.state_table = table;  // the composition owns it
  const fst::ComposeFst<Arc> lazy(input, grammar, options);
  if (machine) {
    *machine = fst::StdVectorFst(lazy);
  } else {
    for (fst::StateIterator<fst::ComposeFst<Arc>> states(lazy); !states.Done(); states.Next()) {
      lazy.NumArcs(states.Value());  // expands the state
    }
  }
  std::vector<size_t> values;
  for (Arc::StateId state = 0; state < static_cast<Arc::StateId>(table->Size()); ++state) {
    values.push_back(ComposeStateHash()(table->Tuple(state)));
  }
  std::sort(values.begin(), values.end());
  size_t sharing = 0;
  for (size_t first = 0, next = 0; first < values.size(); first = next) {
    while (next < values.size() && values[next] == values[first]) ++next;
    sharing += (next - first) * (next - first);
  }
  return static_cast<double>(sharing) / static_cast<double>(table->Size());
}

std::string repeated(const std::string& unit, size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += unit;
  return text;
}

// OpenFst's own hash lets tuples of bytes 7,853 apart share a value: at 10,000
// bytes a tuple of these rows shares its value with 1.1-1.35 tuples on average
// (itself counted), and more as the sentence grows.
TEST(ComposeStateTableTest, LookupsCompareAsFewTuplesInALongSentence) {
  const std::unique_ptr<fst::StdVectorFst> tagger = read_grammar("tokenize_and_classify.fst");
  const std::unique_ptr<fst::StdVectorFst> verbalizer = read_grammar("verbalize.fst");
  ASSERT_TRUE(tagger && verbalizer);
  struct row_t {
    const char* what;
    const fst::StdVectorFst& grammar;
    std::string prefix, unit, suffix;
  };
  const row_t rows[] = {
      {"digits", *tagger, "", "9", ""},
      {"words", *tagger, "", "фестиваль соберёт художников и музыкантов. ", ""},
      {"a cardinal", *verbalizer, "tokens { cardinal { integer: \"", "9", "\" } }"},
  };
  for (const row_t& row : rows) {
    const auto input_of = [&row](size_t bytes) { return byte_string(row.prefix + repeated(row.unit, bytes) + row.suffix); };
    // The state numbers do not depend on the hash, so one length shows that
    // the machine is OpenFst's.
    fst::StdVectorFst machine;
    EXPECT_EQ(sharing_per_tuple(input_of(1000), row.grammar, &machine), 1.0) << row.what;
    EXPECT_TRUE(fst::Equal(machine, fst::StdVectorFst(fst::ComposeFst<Arc>(input_of(1000), row.grammar)))) << row.what;
    EXPECT_EQ(sharing_per_tuple(input_of(10000), row.grammar), 1.0) << row.what;
  }
}

}  // namespace
}  // namespace tts::normalizer
