#include "sonaro/lm/lm_arpa_text_reader.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <vector>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/visible_text.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr int kMaxOrder = 3;

class arpa_lines_t {
 public:
  explicit arpa_lines_t(const std::string& path) : path_(path), in_(path) {}
  bool is_open() const { return in_.is_open(); }
  // Next line without its LF or CR LF.
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  int64_t number() const { return number_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::ifstream in_;
  int64_t number_ = 0;
};

// Runs the conversion `convert` of `field` (named `what`) from the current
// line `text`, and throws its failure again as the same kind, naming the
// file, the line and the text: the conversions alone say only "stoi".
template <typename F>
auto converted(const arpa_lines_t& lines, const std::string& text, const char* what, const std::string& field,
               F convert) {
  const auto where = [&](const std::string& why) {
    return "LM: ARPA file " + lines.path() + " line " + std::to_string(lines.number()) + ": " + what + " '" +
           visible_text(field) + "' " + why + ": '" + visible_text(text) + "'";
  };
  try {
    return convert(field);
  } catch (const std::out_of_range&) {
    throw std::out_of_range(where("is out of range"));
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(where("is no number"));
  } catch (const runtime_exception& e) {
    throw runtime_exception(where(std::string("is refused (") + e.what() + ")"));
  }
}

int to_int(const std::string& text) { return std::stoi(text); }

void log_unsupported_order(int order) {
  SONARO_LOG(LOG_ERROR) << "LM: ARPA order " << order << " is not supported (at most " << kMaxOrder << ")";
}

void show_progress(arpa_progress_t progress, int64_t count) {
  if (progress == arpa_progress_t::stdout_carriage_return) {
    std::cout << "Lines loading " << count << "\r" << std::flush;
  } else {
    std::cerr << count << "\n";
  }
}

// The counts block after "\data\": "ngram N=count" lines; answers the
// highest order. The line that ends the block is consumed, but a section
// header there (the empty line after the counts left out) is handed back
// in `section`: read as the end of the block alone, the n-grams under it
// would fall outside any section.
int read_max_order(arpa_lines_t& lines, std::string& section) {
  int max_order = 0;
  std::string line;
  while (lines.next(line)) {
    if (!line.empty() && line[0] == '\\') {
      section = line;
      break;
    }
    const std::string text = line;
    std::replace(line.begin(), line.end(), '=', ' ');
    const std::vector<std::string> tokens = split_string(line, " ");
    if (tokens.size() != 3) break;
    max_order = converted(lines, text, "order", tokens[1], to_int);
  }
  return max_order;
}

// The order N of a section header "\N-grams:", 0 for any other line.
int section_order(const std::string& line) {
  static const std::string suffix = "-grams:";
  if (line.size() < 2 + suffix.size() || line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  const std::string digits = line.substr(1, line.size() - 1 - suffix.size());
  // More digits than an order could need are no order either.
  if (digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  return std::stoi(digits);
}

}  // namespace

arpa_read_result_t read_arpa_text(const std::string& path, lm_base_t& model, arpa_progress_t progress,
                                  const arpa_ngram_sink_t& sink, arpa_log_prob_parser_t parse) {
  arpa_read_result_t result;
  arpa_lines_t lines(path);
  if (!lines.is_open()) {
    SONARO_LOG(LOG_ERROR) << "LM: ARPA File " << path << " not found";
    return result;
  }
  std::string line;
  bool found_data = false;
  while (!found_data && lines.next(line)) found_data = line == "\\data\\";
  if (!found_data) {
    result.ok = true;  // no n-grams: the special-id check decides
    return result;
  }
  std::string pending;  // a section header that ended the counts block
  const int max_order = read_max_order(lines, pending);
  if (max_order > kMaxOrder) {
    log_unsupported_order(max_order);
    return result;
  }

  int order = 0;
  std::vector<std::string> tokens;
  bool take_pending = !pending.empty();
  while (take_pending || lines.next(line)) {
    if (take_pending) {
      line = std::move(pending);
      take_pending = false;
    }
    // A line of blanks is an empty line written by hand.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    ++result.counted_lines;
    if (result.counted_lines % 1000000 == 0) show_progress(progress, result.counted_lines);
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (line[0] == '\\') {
      line.erase(line.find_last_not_of(' ') + 1);
      if (line == "\\end\\") break;
      order = section_order(line);
      if (order < 1) {
        SONARO_LOG(LOG_ERROR) << "LM: ARPA line " << lines.number() << " is no section header: '" << line << "'";
        return result;
      }
      if (order > kMaxOrder) {
        log_unsupported_order(order);
        return result;
      }
      continue;
    }
    split_string_into(line, tokens, " ");
    if (order == 0) {
      SONARO_LOG(LOG_ERROR) << "LM: ARPA line " << lines.number() << " stands before any section: '" << line << "'";
      return result;
    }
    const float prob = converted(lines, line, "log-probability", tokens[0], parse);
    // The last column of a line below the highest order is its back-off weight.
    if (order < max_order && static_cast<int>(tokens.size()) == order + 2) tokens.pop_back();
    const int words = static_cast<int>(tokens.size()) - 1;
    if (order == max_order && words == order + 1) {
      SONARO_LOG(LOG_ERROR) << "LM: ARPA line " << lines.number() << " has a back-off weight (or one word too many) "
                            << "in the " << order << "-grams, the highest order, whose lines have " << order
                            << (order == 1 ? " word" : " words") << " and no back-off weight: '" << line << "'";
      return result;
    }
    if (words != order) {
      SONARO_LOG(LOG_ERROR) << "LM: ARPA line " << lines.number() << " holds " << words << " words in the "
                            << order << "-grams: '" << line << "'";
      return result;
    }
    if (order == 1) model.add_word(tokens[1]);
    int32_t ids[3] = {0, 0, 0};
    for (int k = 0; k < words; ++k) ids[k] = model.word_id(tokens[static_cast<size_t>(words - k)]);
    sink(words, ids, prob);
  }
  result.ok = true;
  return result;
}

SONARO_PROFILE_END
}  // namespace sonaro
