/*
 * Replaces each homograph in a text with the stressed spelling the model scores highest. The text
 * is cut at its whole-word homographs, the segments are tokenized as one sequence so that the
 * model sees the full context, and the chosen labels are put back before the segments are joined.
 * A segment's index ties the steps together: it is the position in both segment lists, the entry
 * in the homograph set and the word_index of its pieces.
 */
#include "kolvar/nlp_models/homograph_processor.h"

#include <set>

#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/unicode_text.h"

namespace tts::nlp {

namespace {

// Labels such as "за+мок" and "замо+к" both become "замок". Erasing bytes is enough, as '+' never
// occurs inside a multi-byte UTF-8 character.
std::string without_stress_marks(std::string label) {
  std::erase(label, '+');
  return label;
}

std::vector<std::u32string> plain_words_of(const std::unordered_map<int, std::string>& id2label) {
  std::vector<std::u32string> words;
  for (const auto& entry : id2label) words.push_back(utf8_to_u32(without_stress_marks(entry.second)));
  return words;
}

// The text cut at its whole-word homographs, in both cases.
struct HomographSegments {
  // Entry i of both lists is the same stretch of text: `cased` feeds the tokenizer and the result,
  // `lower` finds the candidates. `homographs` holds the indices of the homograph entries.
  std::vector<std::string> cased;
  std::vector<std::string> lower;
  std::set<int> homographs;
};

// Spans are half-open, and the bounds tests come first so that neither end of the text is read
// past. "замок" inside "замокнуть" is rejected by the letter after it.
bool touches_letter(const std::u32string& u, const Token& span) {
  return (span.start > 0 && is_letter(u[span.start - 1])) || (span.end < u.size() && is_letter(u[span.end]));
}

// Spans are found in l but also cut u, so both must have the same length, character for character.
// With "замок" as a homograph, "Старый замок." becomes "Старый ", "замок", "." and the set {1}.
HomographSegments split_at_homographs(const std::u32string& u, const std::u32string& l,
                                      const Vocabulary<std::u32string>& vocabulary) {
  HomographSegments segments;
  std::u32string pending_cased, pending_lower;
  auto flush = [&] {
    // Both buffers grow together, so testing one is enough; neighbouring homographs leave nothing
    // between them and add no empty segment.
    if (pending_cased.empty()) return;
    segments.cased.push_back(u32_to_utf8(pending_cased));
    segments.lower.push_back(u32_to_utf8(pending_lower));
    pending_cased.clear();
    pending_lower.clear();
  };
  for (const Token& span : vocabulary.tokenize(l).tokens) {
    const size_t length = span.end - span.start;
    if (span.id == -1 || touches_letter(u, span)) {
      pending_cased.append(u, span.start, length);
      pending_lower.append(l, span.start, length);
      continue;
    }
    flush();
    // The size before the push is the index the homograph is about to get.
    segments.homographs.insert(static_cast<int>(segments.cased.size()));
    segments.cased.push_back(u32_to_utf8(u.substr(span.start, length)));
    segments.lower.push_back(u32_to_utf8(l.substr(span.start, length)));
  }
  // Text after the last homograph is still pending and would otherwise be missing from the result.
  flush();
  return segments;
}

// Piece ids index the model's word embedding; the first piece (in text order)
// whose id has no row there is refused, so no sentence fails on it later.
void check_piece_ids(const BertTokenizer& tokenizer, int vocab_size) {
  const std::pair<const std::string, int>* bad = nullptr;
  for (const auto& entry : tokenizer.vocab()) {
    if (entry.second >= 0 && entry.second < vocab_size) continue;
    if (bad == nullptr || entry.first < bad->first) bad = &entry;
  }
  if (bad != nullptr) {
    throw TTSException("\"vocab\" id " + std::to_string(bad->second) + " of \"" + bad->first +
                       "\" in tokenizer.json is outside the " + std::to_string(vocab_size) + " rows of \"vocab_size\".");
  }
}

}  // namespace

std::shared_ptr<BaseTextProcessor> HomographProcessor::load(const io::ModelReader& reader, const std::string& dir) {
  auto tokenizer = std::make_shared<BertTokenizer>(parse_bert_tokenizer_config(reader.read(dir + "/tokenizer.json")));
  auto model = model::BertForTokenClassification::load(reader, dir);
  return std::make_shared<HomographProcessor>(std::move(tokenizer), std::move(model));
}

// The vocabulary is built from model_, since the parameter has been moved from; model_ must
// therefore be declared before homograph_vocabulary_.
HomographProcessor::HomographProcessor(std::shared_ptr<BertTokenizer> tokenizer,
                                       std::shared_ptr<model::BertForTokenClassification> model)
    : tokenizer_(std::move(tokenizer)),
      model_(std::move(model)),
      homograph_vocabulary_(Vocabulary<std::u32string>::from_symbols(plain_words_of(model_->id2label()))) {
  check_piece_ids(*tokenizer_, model_->config().vocab_size);
  // Ids whose labels differ only in stress gather under one plain word, the key that process looks
  // up.
  for (const auto& [id, label] : model_->id2label()) candidates_[without_stress_marks(label)].push_back(id);
}

std::string HomographProcessor::process(const std::string& text) const {
  const std::u32string u = utf8_to_u32(text);
  const std::u32string l = to_lower_u32(u);
  HomographSegments segments = split_at_homographs(u, l, homograph_vocabulary_);
  if (segments.homographs.empty()) return text;

  const BertEncoding encoding = tokenizer_->tokenize(segments.cased);
  std::vector<int> ids;
  ids.reserve(encoding.pieces.size());
  for (const TokenPiece& piece : encoding.pieces) ids.push_back(piece.id);
  const layers::Matrix logits = model_->forward(ids);

  for (size_t i = 0; i < encoding.pieces.size(); ++i) {
    // Logit rows follow the pieces, cls in row 0 included, so i indexes both.
    const int w = encoding.pieces[i].word_index;
    // Only the first piece of a homograph decides it.
    if (segments.homographs.erase(w) == 0) continue;
    const std::vector<int>& cands = candidates_.at(segments.lower[static_cast<size_t>(w)]);
    // Only this word's own labels compete, however high another label scores. The strict
    // comparison keeps the earlier candidate on a tie.
    int best = cands.front();
    for (int cand : cands) {
      if (logits(static_cast<Eigen::Index>(i), cand) > logits(static_cast<Eigen::Index>(i), best)) best = cand;
    }
    // The label's spelling replaces the segment as it stands. The encoding is already complete, so
    // changing the segment does not affect later pieces.
    segments.cased[static_cast<size_t>(w)] = model_->id2label().at(best);
  }
  std::string result;
  for (const std::string& segment : segments.cased) result += segment;
  return result;
}

}  // namespace tts::nlp
