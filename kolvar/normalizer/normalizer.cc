#include "kolvar/normalizer/normalizer.h"

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fst/compose.h>
#include <fst/shortest-path.h>
#include <fst/string.h>
#include <fst/vector-fst.h>
#include <fst/verify.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/normalizer/epsilon_cycle_check.h"
#include "kolvar/normalizer/grammar_file_check.h"
#include "kolvar/normalizer/text_rules.h"
#include "kolvar/normalizer/token_parser.h"
#include "kolvar/normalizer/token_variants.h"

namespace tts::normalizer {

class Normalizer::Grammar {
 public:
  explicit Grammar(std::unique_ptr<fst::StdVectorFst> fst) : fst_(std::move(fst)) {}

  // The best path of `text` through the grammar; no start state when the
  // grammar accepts nothing for it.
  fst::StdVectorFst best_path(const std::string& text) const {
    fst::StdVectorFst input;
    const fst::StringCompiler<fst::StdArc> compile(fst::TokenType::BYTE);
    compile(text, &input);
    fst::StdVectorFst composed;
    fst::Compose(input, *fst_, &composed, fst::ComposeOptions(true, fst::AUTO_FILTER));
    fst::StdVectorFst path;
    fst::ShortestPath(composed, &path, 1, false, false, fst::StdArc::Weight::Zero(), fst::kNoStateId, 1e-6);
    return path;
  }

 private:
  std::unique_ptr<fst::StdVectorFst> fst_;
};

namespace {

void log_error(const std::string& message) {
  std::cerr << ("ERROR: " + message + "\n") << std::flush;
}

std::string output_text(const fst::StdVectorFst& path) {
  std::string text;
  const fst::StringPrinter<fst::StdArc> print(fst::TokenType::BYTE);
  if (!print(path, &text)) throw TTSException("Normalizer: the grammar's best path is not a string");
  return text;
}

// The reader takes the file's states, arcs and stated properties on trust:
// an arc into no state sends composition out of bounds, and a cyclic grammar
// stated to be acyclic makes the shortest-path search end the process.
bool is_sound(const fst::StdVectorFst& grammar) {
  return grammar.Start() >= fst::kNoStateId && fst::Verify(grammar);
}

std::unique_ptr<fst::StdVectorFst> read_vector_fst(const std::vector<char>& bytes, const std::string& path) {
  const std::string invalid = "Invalid grammar file: " + path;
  if (!has_sound_grammar_layout(bytes.data(), bytes.size())) throw TTSException(invalid);
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  std::unique_ptr<fst::StdVectorFst> grammar(fst::StdVectorFst::Read(stream, fst::FstReadOptions("<unspecified>")));
  if (!grammar || !is_sound(*grammar)) throw TTSException(invalid);
  if (has_negative_epsilon_cycle(*grammar)) {
    throw TTSException(invalid + ": a cycle that reads no input weighs less than nothing.");
  }
  return grammar;
}

}  // namespace

Normalizer::Normalizer() = default;
Normalizer::~Normalizer() = default;

void Normalizer::load(const io::ModelReader& reader, const std::string& directory) {
  const std::string tagger_path = directory + "/tokenize_and_classify.fst";
  const std::string verbalizer_path = directory + "/verbalize.fst";
  auto tagger = std::make_unique<Grammar>(read_vector_fst(reader.read(tagger_path), tagger_path));
  auto verbalizer = std::make_unique<Grammar>(read_vector_fst(reader.read(verbalizer_path), verbalizer_path));
  tagger_ = std::move(tagger);
  verbalizer_ = std::move(verbalizer);
}

std::string Normalizer::normalize(std::string text) const {
  if (text.empty()) return text;
  if (!tagger_ || !verbalizer_) throw std::logic_error("Normalizer::normalize before load");
  text = preprocess_text(text);

  const fst::StdVectorFst tagged = tagger_->best_path(text);
  if (tagged.Start() == fst::kNoStateId) {
    const std::string message = "Classify failed for \"" + text + "\"";
    log_error(message);
    throw TTSException(message);
  }

  std::string out;
  for (const TokenField& token : TokenParser(output_text(tagged)).parse_tokens()) {
    // Field orders are tried one at a time: the first accepted one ends the search.
    TokenVariants variants(token);
    bool spoken = false;
    do {
      const fst::StdVectorFst path = verbalizer_->best_path(variants.current());
      if (path.Start() != fst::kNoStateId) {
        out += ' ';
        out += output_text(path);
        spoken = true;
      }
    } while (!spoken && variants.next());
    if (!spoken) log_error("Verbalize failed for \"" + token.to_string() + "\"");
  }
  return postprocess_text(out);
}

}  // namespace tts::normalizer
