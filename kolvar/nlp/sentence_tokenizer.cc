#include "kolvar/nlp/sentence_tokenizer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kolvar/io/json_setting.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp/unicode_text.h"

namespace tts::nlp {

namespace {

using Segments = std::vector<std::shared_ptr<SpeechSegment>>;

constexpr std::string_view kMarkerOpen = "<|sil_";
constexpr std::string_view kMarkerClose = "|>";

struct Marker {
  size_t begin = std::string::npos, end = 0;
  int duration = 0;
};

// Leftmost "<|sil_" digits "|>" at or after `from`. Scanned by hand: the
// library's regex recurses per character and overflows on long digit runs.
Marker find_marker(const std::string& text, size_t from) {
  for (size_t p = text.find(kMarkerOpen, from); p != std::string::npos; p = text.find(kMarkerOpen, p + 1)) {
    size_t q = p + kMarkerOpen.size();
    const size_t digits = q;
    while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
    if (q == digits || text.compare(q, kMarkerClose.size(), kMarkerClose) != 0) continue;
    int64_t value = 0;
    for (size_t i = digits; i < q; ++i) {
      value = value * 10 + (text[i] - '0');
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
  while (!segments.empty() && is_silence(segments.front())) segments.erase(segments.begin());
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

std::u32string add_final_period(std::u32string s) {
  if (!s.empty() && (is_letter(s.back()) || is_number(s.back()))) s.push_back(U'.');
  return s;
}

}  // namespace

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
  const std::vector<char> bytes = reader.read(directory + "/config.json");
  SentenceTokenizerConfig c;
  try {
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (json.value("name", std::string()) != "sentence_tokenizer") throw TTSException("Incompatible model name.");
    io::read_setting(json, "split_regex", c.split_regex);
    io::read_setting(json, "max_length", c.max_length);
    io::read_setting(json, "exceptions", c.exceptions);
    io::read_setting(json, "sentence_breaks", c.sentence_breaks);
    io::read_setting(json, "merge_sentences", c.merge_sentences);
    io::read_setting(json, "minimum_sentence_gap_ms", c.minimum_sentence_gap_ms);
    io::read_setting(json, "maximum_sentence_gap_ms", c.maximum_sentence_gap_ms);
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
  return SentenceTokenizer(std::move(c));
}

SentenceTokenizer::SentenceTokenizer() : break_vocabulary_(std::unordered_map<std::u32string, int>{}) {}

SentenceTokenizer::SentenceTokenizer(SentenceTokenizerConfig config)
    : break_vocabulary_(std::unordered_map<std::u32string, int>{}), config_(std::move(config)) {
  const std::string problem = config_.validate();
  if (!problem.empty()) throw TTSException(problem);
  split_expression_ = SplitPattern(config_.split_regex);
  std::vector<std::u32string> breaks;
  for (const std::string& b : config_.sentence_breaks) breaks.push_back(utf8_to_u32(b));
  break_vocabulary_ = Vocabulary<std::u32string>::from_symbols(breaks);
  for (const std::string& e : config_.exceptions) {
    std::u32string entry = utf8_to_u32(e);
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
  std::vector<std::u32string> pieces;
  size_t start = 0;
  auto cut = [&](auto piece_of, const std::vector<size_t>& breaks, size_t length) {
    for (size_t end : breaks) {
      if (start >= end) continue;
      std::u32string candidate = add_final_period(trim_u32(piece_of(start, end)));
      if (candidate.empty() || ends_with_exception(candidate)) continue;
      pieces.push_back(std::move(candidate));
      start = end;
    }
    if (start < length) {
      std::u32string rest = add_final_period(trim_u32(piece_of(start, length)));
      if (!rest.empty()) pieces.push_back(std::move(rest));
    }
  };
  if (config_.sentence_breaks.empty()) {
    cut([&](size_t a, size_t b) { return utf8_to_u32(text.substr(a, b - a)); }, split_by_regex(text), text.size());
  } else {
    const std::u32string code_points = utf8_to_u32(text);
    cut([&](size_t a, size_t b) { return code_points.substr(a, b - a); }, split_by_breaks(code_points),
        code_points.size());
  }
  if (config_.merge_sentences) pieces = merge_short_sentences(pieces);
  std::vector<std::u32string> sentences;
  for (const std::u32string& s : enforce_max_length(pieces)) {
    std::u32string trimmed = trim_u32(s);
    if (!trimmed.empty()) sentences.push_back(std::move(trimmed));
  }
  return sentences;
}

std::vector<size_t> SentenceTokenizer::split_by_regex(const std::string& text) const {
  std::vector<size_t> breaks;
  split_expression_.for_each_match_end(text, [&](size_t end) { breaks.push_back(end); });
  return breaks;
}

std::vector<size_t> SentenceTokenizer::split_by_breaks(const std::u32string& text) const {
  std::vector<size_t> breaks;
  for (const Token& t : break_vocabulary_.tokenize(text).tokens) {
    if (t.id != -1) breaks.push_back(t.end);
  }
  return breaks;
}

bool SentenceTokenizer::ends_with_exception(const std::u32string& s) const {
  const size_t first = s.size() > longest_exception_ ? s.size() - longest_exception_ : 0;
  for (size_t i = first; i < s.size(); ++i) {
    if (exception_set_.count(to_lower_u32(s.substr(i))) != 0 && (i == 0 || is_separator(s[i - 1]))) return true;
  }
  return false;
}

std::vector<std::u32string> SentenceTokenizer::merge_short_sentences(const std::vector<std::u32string>& sentences) const {
  std::vector<std::u32string> merged;
  for (const std::u32string& s : sentences) {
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
  for (std::u32string s : sentences) {
    while (s.size() >= limit) {
      size_t cut = limit - 1;
      for (size_t i = limit - 1; i >= 1; --i) {
        if (s[i] == U' ') {
          cut = i;
          break;
        }
      }
      pieces.push_back(s.substr(0, cut));
      s.erase(0, cut);
    }
    pieces.push_back(std::move(s));
  }
  return pieces;
}

int SentenceTokenizer::draw_sentence_gap() const {
  const double low = config_.minimum_sentence_gap_ms, high = config_.maximum_sentence_gap_ms;
  const double mean = (low + high) * 0.5, sigma = (high - low) / 6.0;
  std::random_device source;
  std::mt19937 engine(source());
  double u, v, s;
  do {
    u = 2.0 * std::generate_canonical<double, std::numeric_limits<double>::digits>(engine) - 1.0;
    v = 2.0 * std::generate_canonical<double, std::numeric_limits<double>::digits>(engine) - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || u == 0.0 || v == 0.0);
  const double gap = std::trunc(mean + sigma * u * std::sqrt(-2.0 * std::log(s) / s));
  return static_cast<int>(std::max(std::min(gap, high), low));
}

}  // namespace tts::nlp
