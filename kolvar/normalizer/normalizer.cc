#include "kolvar/normalizer/normalizer.h"

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fst/compose.h>
#include <fst/connect.h>
#include <fst/string.h>
#include <fst/vector-fst.h>
#include <fst/verify.h>

#include "kolvar/io/tts_exception.h"
#include "kolvar/normalizer/best_path.h"
#include "kolvar/normalizer/compose_state_table.h"
#include "kolvar/normalizer/epsilon_cycle_check.h"
#include "kolvar/normalizer/grammar_file_check.h"
#include "kolvar/normalizer/text_rules.h"
#include "kolvar/normalizer/token_parser.h"
#include "kolvar/normalizer/token_variants.h"

namespace tts::normalizer {

namespace {

void log_error(const std::string& message) {
  std::cerr << ("ERROR: " + message + "\n") << std::flush;
}

// The work of one sentence, counted in the states and arcs its machines
// expand (the tagger's, and the verbaliser's for every field order tried of
// every token): a grammar that writes much for little input, reads in many
// ways or has many parallel arcs, and tokens of many orders that the
// verbaliser rejects, all make a sentence's work grow past its text. The
// bound keeps that work, and the memory of each machine, linear in the
// sentence; the bundled voice's grammars need about 125 per byte.
constexpr size_t kWorkPerByte = 256;
constexpr size_t kWorkFloor = size_t{1} << 21;

class SentenceWork {
 public:
  explicit SentenceWork(const std::string& sentence)
      : sentence_(sentence), limit_(kWorkFloor + kWorkPerByte * sentence.size()) {}

  // Counts `units` more; past the bound, the sentence is refused by name.
  void spend(size_t units) {
    spent_ += units;
    if (spent_ <= limit_) return;
    const std::string message = "Normalizer: the grammars need more than " + std::to_string(limit_) +
                                " states and arcs for \"" + sentence_ + "\"";
    log_error(message);
    throw TTSException(message);
  }

 private:
  const std::string& sentence_;
  size_t limit_;
  size_t spent_ = 0;
};

}  // namespace

class Normalizer::Grammar {
 public:
  explicit Grammar(std::unique_ptr<fst::StdVectorFst> fst) : fst_(std::move(fst)) {}

  // The best path of `text` through the grammar; no start state when the
  // grammar accepts nothing for it. Its states and arcs are counted to
  // `work` as they are found, so a sentence past its bound is refused
  // before its machine costs more.
  fst::StdVectorFst best_path(const std::string& text, SentenceWork& work) const {
    fst::StdVectorFst input;
    const fst::StringCompiler<fst::StdArc> compile(fst::TokenType::BYTE);
    compile(text, &input);
    fst::StdVectorFst composed = compose_counted(input, work);
    fst::Connect(&composed);
    return normalizer::best_path(composed);
  }

 private:
  // The machine fst::Compose makes, state by state and in the same order,
  // each counted to `work` as it is found. Held once: the lazy machine's own
  // cache stays small, and no state is composed twice.
  fst::StdVectorFst compose_counted(const fst::StdVectorFst& input, SentenceWork& work) const {
    using Arc = fst::StdArc;
    const fst::ComposeFst<Arc> lazy(input, *fst_, ComposeOptions());
    fst::StdVectorFst composed;
    const auto reach = [&composed](Arc::StateId state) {
      while (composed.NumStates() <= state) composed.AddState();
    };
    for (fst::StateIterator<fst::ComposeFst<Arc>> states(lazy); !states.Done(); states.Next()) {
      const Arc::StateId state = states.Value();
      reach(state);
      size_t arcs = 0;
      for (fst::ArcIterator<fst::ComposeFst<Arc>> it(lazy, state); !it.Done(); it.Next(), ++arcs) {
        reach(it.Value().nextstate);
        composed.AddArc(state, it.Value());
      }
      composed.SetFinal(state, lazy.Final(state));
      work.spend(1 + arcs);
    }
    if (lazy.Start() != fst::kNoStateId) composed.SetStart(lazy.Start());
    composed.SetProperties(lazy.Properties(fst::kCopyProperties, false), fst::kCopyProperties);
    return composed;
  }

  std::unique_ptr<fst::StdVectorFst> fst_;
};

namespace {

// The path's output bytes, epsilons left out. Walked here rather than printed
// by the library, whose string stream takes an allocation failure for a path
// that is not a string.
std::string output_text(const fst::StdVectorFst& path) {
  constexpr const char* not_a_string = "Normalizer: the grammar's best path is not a string";
  std::string text;
  fst::StdArc::StateId state = path.Start();
  if (state == fst::kNoStateId) throw TTSException(not_a_string);
  while (path.Final(state) == fst::StdArc::Weight::Zero()) {
    fst::ArcIterator<fst::StdVectorFst> arcs(path, state);
    if (arcs.Done()) throw TTSException(not_a_string);
    const fst::StdArc& arc = arcs.Value();
    if (arc.olabel != 0) text += static_cast<char>(arc.olabel);
    state = arc.nextstate;
    arcs.Next();
    if (!arcs.Done()) throw TTSException(not_a_string);
  }
  return text;
}

// The reader takes the file's states, arcs and stated properties on trust:
// an arc into no state sends composition out of bounds, and a cyclic grammar
// stated to be acyclic makes the shortest-path search end the process.
bool is_sound(const fst::StdVectorFst& grammar) {
  return grammar.Start() >= fst::kNoStateId && fst::Verify(grammar);
}

// Labels are bytes of UTF-8 text (0: epsilon); a larger one would be cut to
// its low byte when the path is printed, turning 1076 into "4" and 256 into
// a NUL. Empty when every label is one.
std::string label_outside_bytes(const fst::StdVectorFst& grammar) {
  for (fst::StateIterator<fst::StdVectorFst> states(grammar); !states.Done(); states.Next()) {
    const auto state = states.Value();
    for (fst::ArcIterator<fst::StdVectorFst> arcs(grammar, state); !arcs.Done(); arcs.Next()) {
      for (const int label : {arcs.Value().ilabel, arcs.Value().olabel}) {
        if (label > 255) {
          return ": state " + std::to_string(state) + " has the label " + std::to_string(label) + ", outside 1-255";
        }
      }
    }
  }
  return {};
}

std::unique_ptr<fst::StdVectorFst> read_vector_fst(const std::vector<char>& bytes, const std::string& path) {
  const std::string invalid = "Invalid grammar file: " + path;
  if (!has_sound_grammar_layout(bytes.data(), bytes.size())) throw TTSException(invalid);
  std::istringstream stream(std::string(bytes.begin(), bytes.end()));
  std::unique_ptr<fst::StdVectorFst> grammar(fst::StdVectorFst::Read(stream, fst::FstReadOptions("<unspecified>")));
  if (!grammar || !is_sound(*grammar)) throw TTSException(invalid);
  if (const std::string label = label_outside_bytes(*grammar); !label.empty()) throw TTSException(invalid + label);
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

  SentenceWork work(text);
  const fst::StdVectorFst tagged = tagger_->best_path(text, work);
  if (tagged.Start() == fst::kNoStateId) {
    // Thrown, not only logged with an empty result: a caller of the C API
    // then learns that the sentence was dropped, instead of hearing silence.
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
      const fst::StdVectorFst path = verbalizer_->best_path(variants.current(), work);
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
