/*
 * Turns a text into a list of sentences and pauses. Silence markers first split it into pieces;
 * pauses at the edges are dropped and runs of them reduced to one. Each text piece is decoded to
 * code points and cut at break symbols if any are configured, else at matches of the split
 * pattern. SentenceCutter keeps a sentence open over breaks that follow an exception; short
 * sentences may then be merged, long ones are cut, and a random gap goes between neighbours. Const
 * calls share no changing state, as each gap draw seeds its own engine.
 */
#include "kolvar/nlp/sentence_tokenizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kolvar/io/declared_setting.h"
#include "kolvar/io/json_document.h"
#include "kolvar/io/json_setting.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/unicode_text.h"

namespace tts::nlp {

namespace {

using SentenceKind = io::DeclaredSetting::Kind;
constexpr io::DeclaredSetting kSentenceSettings[] = {
    {"max_length", SentenceKind::Integer, 2, 2147483647},
    {"minimum_sentence_gap_ms", SentenceKind::Integer, 0, 5000},
    {"maximum_sentence_gap_ms", SentenceKind::Integer, 0, 5000},
};

using Segments = std::vector<std::shared_ptr<SpeechSegment>>;

constexpr std::string_view kMarkerOpen = "<|sil_";
constexpr std::string_view kMarkerClose = "|>";

// begin stays npos when nothing was found, which ends the caller's loop. duration is the number as
// written; SilenceSegment clamps it, so 7000 becomes a pause of 5000 ms.
struct Marker {
  size_t begin = std::string::npos, end = 0;
  int duration = 0;
};

// Leftmost "<|sil_" digits "|>" at or after `from`. Scanned by hand: the
// library's regex recurses per character and overflows on long digit runs.
Marker find_marker(const std::string& text, size_t from) {
  // A failed candidate resumes one byte past its own start, so a marker right behind it is still
  // found: in "a<|sil_<|sil_0012|>b" the opening at 1 has no digits and the one at 7 gives 12.
  for (size_t p = text.find(kMarkerOpen, from); p != std::string::npos; p = text.find(kMarkerOpen, p + 1)) {
    size_t q = p + kMarkerOpen.size();
    const size_t digits = q;
    while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
    if (q == digits || text.compare(q, kMarkerClose.size(), kMarkerClose) != 0) continue;
    int64_t value = 0;
    for (size_t i = digits; i < q; ++i) {
      value = value * 10 + (text[i] - '0');
      // Checked after each digit, so value is at most INT_MAX before the next multiplication and
      // the 64-bit product cannot overflow, however long the run.
      if (value > INT_MAX) throw std::out_of_range("stoi argument out of range");
    }
    return {p, q + kMarkerClose.size(), static_cast<int>(value)};
  }
  return {};
}

Segments split_silence_markers(const std::string& text) {
  Segments segments;
  auto add_text = [&](const std::string& piece) {
    std::string trimmed = trim(piece);
    // Blank text between two markers adds no segment, which puts their pauses side by side for
    // merge_adjacent_silences: "One<|sil_100|> <|sil_200|>Two" keeps the 100 ms pause.
    if (!trimmed.empty()) segments.push_back(std::make_shared<TextSegment>(std::move(trimmed)));
  };
  size_t rest = 0;
  for (Marker m = find_marker(text, 0); m.begin != std::string::npos; m = find_marker(text, rest)) {
    add_text(text.substr(rest, m.begin - rest));
    segments.push_back(std::make_shared<SilenceSegment>(m.duration, SilenceSegment::kMarker));
    rest = m.end;
  }
  add_text(text.substr(rest));
  return segments;
}

bool is_silence(const std::shared_ptr<SpeechSegment>& s) { return std::dynamic_pointer_cast<SilenceSegment>(s) != nullptr; }

void drop_edge_silences(Segments& segments) {
  segments.erase(segments.begin(), std::find_if_not(segments.begin(), segments.end(), is_silence));
  while (!segments.empty() && is_silence(segments.back())) segments.pop_back();
}

// The first pause of a run stands for the run; the others' durations are dropped.
void merge_adjacent_silences(Segments& segments) {
  Segments kept;
  for (auto& s : segments) {
    if (is_silence(s) && !kept.empty() && is_silence(kept.back())) continue;
    kept.push_back(std::move(s));
  }
  segments = std::move(kept);
}

bool wants_final_period(char32_t last) { return is_letter(last) || is_number(last); }

// Cuts a text at break positions (code point offsets, in increasing order)
// into trimmed sentences, each given a final period after a letter or digit.
// A pending sentence that would end with an exception runs on past its
// break. One pass: the pending sentence is followed by its trimmed bounds,
// and only its last few code points are copied to test a break.
template <typename EndsWithException>
class SentenceCutter {
 public:
  // A break is tested on the candidate's last `tail_length` + 1 code points.
  SentenceCutter(const std::u32string& text, size_t tail_length, EndsWithException ends_with_exception)
      : text_(text), tail_length_(tail_length), ends_with_exception_(std::move(ends_with_exception)) {}

  // A break at or before the start of the pending sentence is ignored; an empty match can give
  // one. When a break is refused start_ stays put, so the next break tests the longer sentence.
  void at_break(size_t end) {
    if (start_ >= end) return;
    scan_to(end);
    if (content_end_ <= content_begin_) return;  // blanks only: the sentence runs on
    // Settled before the exception test, so "Mr" before a line feed is tested as "Mr." and held by
    // the exception "mr.".
    const bool period = wants_final_period(text_[content_end_ - 1]);
    if (tail_length_ > 0 && ends_with_exception(period)) return;
    emit(period);
    start_ = end;
    begun_ = false;
  }

  // The rest after the last break, which is not tested against the exceptions.
  std::vector<std::u32string> finish() {
    if (start_ < text_.size()) {
      scan_to(text_.size());
      if (content_end_ > content_begin_) emit(wants_final_period(text_[content_end_ - 1]));
    }
    return std::move(sentences_);
  }

 private:
  // Extends the pending sentence's trimmed bounds over the text up to `end`.
  void scan_to(size_t end) {
    // Leading blanks are skipped once per sentence and may carry content_begin_ past `end`; the
    // loop below then does nothing, and the equal bounds tell at_break there is no content yet.
    // scanned_ persists between breaks, so a held sentence is not rescanned.
    if (!begun_) {
      content_begin_ = start_;
      while (content_begin_ < text_.size() && is_trim_space(text_[content_begin_])) ++content_begin_;
      scanned_ = content_end_ = content_begin_;
      begun_ = true;
    }
    for (; scanned_ < end; ++scanned_) {
      if (!is_trim_space(text_[scanned_])) content_end_ = scanned_ + 1;
    }
  }

  bool ends_with_exception(bool period) const {
    // Lengths count a period that is not in text_ yet. With tail_length_ 3, "Hello Mr" has length
    // 9, kept is 4 and from is 5, giving " Mr" and then " Mr."; the extra code point shows what
    // stands before the longest exception.
    const size_t length = content_end_ - content_begin_ + (period ? 1 : 0);
    const size_t kept = std::min(length, tail_length_ + 1);
    const size_t from = content_end_ - (kept - (period ? 1 : 0));
    std::u32string tail = text_.substr(from, content_end_ - from);
    if (period) tail.push_back(U'.');
    return ends_with_exception_(tail, kept == length);
  }

  void emit(bool period) {
    sentences_.push_back(text_.substr(content_begin_, content_end_ - content_begin_));
    if (period) sentences_.back().push_back(U'.');
  }

  // Referenced, not copied: the text must outlive the cutter.
  const std::u32string& text_;
  const size_t tail_length_;
  EndsWithException ends_with_exception_;
  std::vector<std::u32string> sentences_;
  size_t start_ = 0;
  bool begun_ = false;
  size_t content_begin_ = 0, content_end_ = 0, scanned_ = 0;
};

// Code point offsets of byte offsets given in increasing order, counted on
// from the previous one.
class CodePointOffsets {
 public:
  explicit CodePointOffsets(const std::string& text) : text_(text) {}
  // std::runtime_error "Invalid UTF-8 sequence" for an offset inside a character.
  size_t of(size_t byte) {
    // Continuation bytes (10xxxxxx) are not counted: after a two-byte letter and a full stop, byte
    // offset 3 is code point offset 2. The position is kept between calls, so all of them together
    // read the text once.
    for (; byte_ < byte; ++byte_) {
      if ((static_cast<unsigned char>(text_[byte_]) & 0xC0) != 0x80) ++code_point_;
    }
    if (byte < text_.size() && (static_cast<unsigned char>(text_[byte]) & 0xC0) == 0x80) {
      throw std::runtime_error("Invalid UTF-8 sequence");
    }
    return code_point_;
  }

 private:
  const std::string& text_;
  size_t byte_ = 0, code_point_ = 0;
};

}  // namespace

io::SettingTable SentenceTokenizerConfig::settings() { return kSentenceSettings; }

std::string SentenceTokenizerConfig::validate() const {
  // Cutting needs room for one code point before the cut index.
  if (max_length < 2) return "Invalid \"max_length\" " + std::to_string(max_length) + ": must be at least 2.";
  for (const std::string& b : sentence_breaks) {
    // An empty symbol would match everywhere without consuming anything.
    if (b.empty()) return "Invalid \"sentence_breaks\": an entry is empty.";
  }
  return {};
}

SentenceTokenizer SentenceTokenizer::load(const io::ModelReader& reader, const std::string& directory) {
  // Stays outside the try, which would turn the reader's failure into a TTSException.
  const std::vector<char> bytes = reader.read(directory + "/config.json");
  SentenceTokenizerConfig c;
  try {
    const io::JsonDocument document = io::parse_json(bytes);
    const nlohmann::json& json = *document;
    if (json.value("name", std::string()) != "sentence_tokenizer") throw TTSException("Incompatible model name.");
    io::read_setting(json, "split_regex", c.split_regex);
    io::read_declared(json, kSentenceSettings, "max_length", c.max_length);
    io::read_setting(json, "exceptions", c.exceptions);
    io::read_setting(json, "sentence_breaks", c.sentence_breaks);
    io::read_setting(json, "merge_sentences", c.merge_sentences);
    io::read_declared(json, kSentenceSettings, "minimum_sentence_gap_ms", c.minimum_sentence_gap_ms);
    io::read_declared(json, kSentenceSettings, "maximum_sentence_gap_ms", c.maximum_sentence_gap_ms);
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
  return SentenceTokenizer(std::move(c));
}

// Holds no compiled pattern, whatever config() shows as split_regex, so a piece of text is cut by
// max_length alone.
SentenceTokenizer::SentenceTokenizer() : break_vocabulary_(std::unordered_map<std::u32string, int>{}) {}

SentenceTokenizer::SentenceTokenizer(SentenceTokenizerConfig config)
    : break_vocabulary_(std::unordered_map<std::u32string, int>{}), config_(std::move(config)) {
  const std::string problem = config_.validate();
  if (!problem.empty()) throw TTSException(problem);
  // Compiled even when sentence_breaks will be used instead, so a refused pattern fails the
  // construction either way.
  split_expression_ = SplitPattern(config_.split_regex);
  std::vector<std::u32string> breaks;
  for (const std::string& b : config_.sentence_breaks) breaks.push_back(utf8_to_u32(b));
  break_vocabulary_ = Vocabulary<std::u32string>::from_symbols(breaks);
  for (const std::string& e : config_.exceptions) {
    std::u32string entry = utf8_to_u32(e);
    // Measured in code points, and before the move below empties entry; it sizes the tail that
    // SentenceCutter copies for each test.
    longest_exception_ = std::max(longest_exception_, entry.size());
    exception_set_.insert(std::move(entry));
  }
}

std::vector<std::shared_ptr<SpeechSegment>> SentenceTokenizer::tokenize(const std::string& text) const {
  Segments pieces = split_silence_markers(text);
  drop_edge_silences(pieces);
  merge_adjacent_silences(pieces);
  Segments result;
  for (auto& piece : pieces) {
    const auto text_piece = std::dynamic_pointer_cast<TextSegment>(piece);
    if (!text_piece) {
      result.push_back(std::move(piece));
      continue;
    }
    const std::vector<std::u32string> sentences = split_sentences(text_piece->text);
    for (size_t i = 0; i < sentences.size(); ++i) {
      if (i > 0) result.push_back(std::make_shared<SilenceSegment>(draw_sentence_gap(), SilenceSegment::kGap));
      result.push_back(std::make_shared<TextSegment>(u32_to_utf8(sentences[i])));
    }
  }
  return result;
}

std::vector<std::u32string> SentenceTokenizer::split_sentences(const std::string& text) const {
  const std::u32string code_points = utf8_to_u32(text);
  SentenceCutter cutter(code_points, longest_exception_, [this](const std::u32string& tail, bool whole) {
    return ends_with_exception(tail, whole);
  });
  // The pattern reports byte offsets, which need converting, while break symbols are matched on
  // code points already.
  if (config_.sentence_breaks.empty()) {
    CodePointOffsets offsets(text);
    split_expression_.for_each_match_end(text, [&](size_t end) { cutter.at_break(offsets.of(end)); });
  } else {
    for (size_t end : split_by_breaks(code_points)) cutter.at_break(end);
  }
  std::vector<std::u32string> pieces = cutter.finish();
  if (config_.merge_sentences) pieces = merge_short_sentences(pieces);
  std::vector<std::u32string> sentences;
  for (const std::u32string& s : enforce_max_length(pieces)) {
    // The rest after a cut at a space still begins with that space.
    std::u32string trimmed = trim_u32(s);
    if (!trimmed.empty()) sentences.push_back(std::move(trimmed));
  }
  return sentences;
}

std::vector<size_t> SentenceTokenizer::split_by_breaks(const std::u32string& text) const {
  std::vector<size_t> breaks;
  for (const Token& t : break_vocabulary_.tokenize(text).tokens) {
    if (t.id != -1) breaks.push_back(t.end);
  }
  return breaks;
}

bool SentenceTokenizer::ends_with_exception(const std::u32string& tail, bool whole) const {
  // Lower-casing maps code points one to one, so suffixes of the lowered tail
  // are the lowered suffixes.
  const std::u32string lower = to_lower_u32(tail);
  // Suffixes longer than the longest exception cannot match. For the tail " Mr." and a longest
  // exception of 3, the loop starts at 1, finds a separator before it and looks up "mr."; "xMr."
  // fails on the x. Entries are not lowered, so "Mr." as an entry holds nothing.
  const size_t first = tail.size() > longest_exception_ ? tail.size() - longest_exception_ : 0;
  for (size_t i = first; i < tail.size(); ++i) {
    const bool word_start = i == 0 ? whole : is_separator(tail[i - 1]);
    if (word_start && exception_set_.count(lower.substr(i)) != 0) return true;
  }
  return false;
}

std::vector<std::u32string> SentenceTokenizer::merge_short_sentences(const std::vector<std::u32string>& sentences) const {
  std::vector<std::u32string> merged;
  for (const std::u32string& s : sentences) {
    // The joining space is not counted: with max_length 10, "Aaa." and "Bbbb." sum to 9 and join
    // to 10 code points, which enforce_max_length, run after this, cuts at the space again.
    if (!merged.empty() && merged.back().size() + s.size() < static_cast<size_t>(config_.max_length)) {
      merged.back() += U' ';
      merged.back() += s;
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

std::vector<std::u32string> SentenceTokenizer::enforce_max_length(const std::vector<std::u32string>& sentences) const {
  const size_t limit = static_cast<size_t>(config_.max_length);
  std::vector<std::u32string> pieces;
  for (const std::u32string& s : sentences) {
    // The rest is followed by its offset: erasing each cut would copy it again.
    size_t from = 0;
    while (s.size() - from >= limit) {
      size_t cut = limit - 1;
      // Looks for the last space that keeps the piece below the limit. Index 0 is left out because
      // the rest may begin with the space of the previous cut, and a cut of 0 would loop for ever.
      // With limit 10, "aaaa bbbb cccc." is cut at 9, leaving " cccc."; without a space the piece
      // takes 9 code points.
      for (size_t i = limit - 1; i >= 1; --i) {
        if (s[from + i] == U' ') {
          cut = i;
          break;
        }
      }
      pieces.push_back(s.substr(from, cut));
      from += cut;
    }
    pieces.push_back(s.substr(from));
  }
  return pieces;
}

int SentenceTokenizer::draw_sentence_gap() const {
  const double low = config_.minimum_sentence_gap_ms, high = config_.maximum_sentence_gap_ms;
  // A sixth of the range as deviation puts each bound three deviations from the mean: 150 and 250
  // give a mean of 200 and a sigma of about 16.7.
  const double mean = (low + high) * 0.5, sigma = (high - low) / 6.0;
  std::random_device source;
  std::mt19937 engine(source());
  double u, v, s;
  // Polar method for a normal value: points are redrawn until one falls inside the unit circle,
  // and refusing zeros keeps log(s) and the division by s finite.
  do {
    u = 2.0 * std::generate_canonical<double, std::numeric_limits<double>::digits>(engine) - 1.0;
    v = 2.0 * std::generate_canonical<double, std::numeric_limits<double>::digits>(engine) - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || u == 0.0 || v == 0.0);
  const double gap = std::trunc(mean + sigma * u * std::sqrt(-2.0 * std::log(s) / s));
  // The lower bound is applied last and so wins when the two are reversed: 300 and 100 give 300.
  return static_cast<int>(std::max(std::min(gap, high), low));
}

}  // namespace tts::nlp
