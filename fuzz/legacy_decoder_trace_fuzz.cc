// A decoder trace as the legacy lattice and confidence processors receive
// it from the stream decoder, built from the input, through the lattice
// builder and the confidence evidence. The trace is another module's data:
// any index in it may be wrong, and neither reader may step outside it.
//
// Input bytes: branch_topn, path_topn, beam (each as a small signed value),
// flags (bit 0 recursion; bits 1-3 models 0, 1 and 2 in use, of which 0 and
// 1 are bound), the score width N, the last frame and the best token
// (signed); then per frame a token count, a byte whose bit 0 gives the
// frame N scores (the following N signed bytes / 16), and five bytes per
// token: score (signed / 4), word, symbol, back and model (signed).

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sorvik0/post/conf_evidence.h"
#include "sorvik0/post/lattice_builder.h"

namespace {

class byte_reader_t {
 public:
  byte_reader_t(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return pos_ < size_; }
  uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
  int next_signed() { return static_cast<int8_t>(next()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

std::vector<std::shared_ptr<sonaro::lm_base_t>> models() {
  std::vector<std::shared_ptr<sonaro::lm_base_t>> out;
  for (int m = 0; m < 2; ++m) {
    auto lm = std::make_shared<sonaro::multi_arpa_t>();
    for (const char* w : {"<unk>", "<s>", "</s>", "a", "b", "c"}) lm->add_word(w);
    out.push_back(lm);
  }
  return out;
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::log_t::instance().level = 0;
  static const auto lms = models();
  byte_reader_t in(data, size);
  sonaro::lattice_settings_t settings;
  settings.branch_topn = in.next_signed() % 8;
  settings.path_topn = in.next_signed() % 8;
  settings.beam = in.next_signed() % 16;
  const uint8_t flags = in.next();
  settings.recurs = flags & 1;
  const size_t width = in.next() % 6;
  sonaro::decoder_trace_t trace;
  for (int m = 0; m < 3; ++m)
    if (flags & (2 << m)) trace.lm_indices.insert(m);
  trace.last_frame = in.next_signed();
  trace.best_token = in.next_signed();
  while (in.more() && trace.frames.size() < 64) {
    auto f = std::make_shared<sonaro::frame_data_t>();
    f->frame = static_cast<int32_t>(trace.frames.size());
    f->score_offset = static_cast<float>(trace.frames.size());
    const size_t tokens = in.next() % 9;
    if (in.next() & 1)
      for (size_t j = 0; j < width; ++j) f->scores.push_back(static_cast<float>(in.next_signed()) / 16.0f);
    for (size_t t = 0; t < tokens; ++t) {
      sonaro::frame_token_t tok;
      tok.score = static_cast<float>(in.next_signed()) / 4.0f;
      tok.word = in.next_signed();
      tok.symbol = static_cast<int16_t>(in.next_signed());
      tok.back = static_cast<int16_t>(in.next_signed());
      tok.lm_index = static_cast<int16_t>(in.next_signed());
      f->tokens.push_back(tok);
    }
    trace.frames.push_back(f);
  }

  const sonaro::lattice_t lattice = sonaro::lattice_builder_t(trace, lms, settings).build();
  check(lattice.size() == trace.frames.size());
  for (size_t s = 0; s < lattice.size(); ++s) {
    check(lattice[s].size() <= static_cast<size_t>(std::max(settings.branch_topn, 0)));
    for (const sonaro::rec_alternative_t& a : lattice[s]) {
      check(a.start_frame == static_cast<int32_t>(s) && a.start_frame <= a.end_frame);
      check(a.end_frame < static_cast<int32_t>(trace.frames.size()));
    }
  }

  sonaro::conf_evidence_t evidence;
  std::vector<std::vector<float>> rows;
  collect_conf_evidence(trace, {{trace.last_frame, trace.best_token, 0, 0}}, evidence);
  conf_word_rows(evidence, rows);
  for (const auto& r : rows) check(r.size() == 3 * evidence.width);
  conf_utterance_rows(evidence, rows);
  for (const auto& r : rows) check(r.size() == 4 * evidence.width);
  return 0;
}
