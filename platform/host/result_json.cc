#include "platform/host/result_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "platform/korvel/core_converter.h"

namespace platform_host {

namespace {

using json = nlohmann::ordered_json;

// The double whose shortest form is the float's shortest form, so 0.3f is
// written 0.3 and not 0.30000001192092896. Non-finite values become null.
json number(float value) {
  if (!std::isfinite(value)) return nullptr;
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  if (ec != std::errc()) return static_cast<double>(value);
  *end = '\0';
  return std::strtod(text, nullptr);
}

// Seconds rounded to the millisecond: frame arithmetic in floats leaves
// tails such as 0.35999998 that no frame shift means.
json seconds(float value) {
  if (!std::isfinite(value)) return nullptr;
  return std::round(static_cast<double>(value) * 1000.0) / 1000.0;
}

template <class Record>
json timed_text(const Record& r) {
  json j;
  j["text"] = core::Converter::utf8(r.text.view());
  j["score"] = number(r.score);
  j["start"] = seconds(r.start);
  j["end"] = seconds(r.end);
  return j;
}

}  // namespace

std::string result_json_line(const std::string& file, std::int32_t task,
                             const sorvik1::RecognitionResult& result, std::optional<double> pushed) {
  json line;
  line["file"] = file;
  line["task"] = task;
  line["final"] = result.final;
  if (pushed) line["pushed"] = std::round(*pushed * 1000.0) / 1000.0;
  json hypotheses = json::array();
  for (const sorvik1::RecognitionHypothesis& h : result.hypotheses) {
    json hypothesis = timed_text(h);
    json words = json::array();
    for (const sorvik1::RecognitionWord& w : h.words) words.push_back(timed_text(w));
    hypothesis["words"] = std::move(words);
    hypotheses.push_back(std::move(hypothesis));
  }
  line["hypotheses"] = std::move(hypotheses);
  return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace platform_host
