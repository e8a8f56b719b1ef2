// The stream decoder on CTC network output over a BPE-style alphabet (blank
// 0, the word marker 1, the 33 capital Russian letters 2..34) and a trigram
// model of number phrases: words and word times in seconds.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/stream_dec.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

// Decodes a made-up CTC score matrix for a three-word phrase, sent in two messages, and checks the
// text, word ids and times. The rows and the word tree both take their symbol ids from spell, so
// the peaks follow the tree's paths. One small subclass acts as the parent, giving the frame shift
// and row width, and the other hands the decoder its model and tree. The expected times come from
// the frame spans noted while the rows are built.
constexpr int kCtcSymbols = 35;
const char* const kLetters[33] = {"А", "Б", "В", "Г", "Д", "Е", "Ё", "Ж", "З", "И", "Й", "К", "Л", "М", "Н", "О", "П",
                                  "Р", "С", "Т", "У", "Ф", "Х", "Ц", "Ч", "Ш", "Щ", "Ъ", "Ы", "Ь", "Э", "Ю", "Я"};

// The marker, then one id per letter.
std::vector<int16_t> spell(const std::string& word) {
  std::vector<int16_t> ids{1};
  // A letter takes two bytes in UTF-8, so the scan advances by the length of the letter it
  // matched. ДВА becomes {1, 6, 4, 2}.
  for (size_t i = 0; i < word.size();) {
    bool found = false;
    for (int k = 0; k < 33; ++k) {
      const std::string l = kLetters[k];
      if (word.compare(i, l.size(), l) == 0) {
        ids.push_back(static_cast<int16_t>(2 + k));
        i += l.size();
        found = true;
        break;
      }
    }
    // Without the throw an unknown character would leave i where it is and the loop would never
    // end.
    if (!found) throw std::runtime_error("not a capital Russian letter in " + word);
  }
  return ids;
}

// The test picks its expected words by position (5, 3, 0), so the order matters. ДВА begins
// ДВАДЦАТЬ and ОДИН begins ОДИННАДЦАТЬ, which makes the decoder choose between a word end and a
// longer word.
const std::vector<std::string> kWords = {"ОДИН", "ДВА", "ТРИ", "ДВАДЦАТЬ", "ОДИННАДЦАТЬ", "СТО"};

std::string write_numbers_arpa() {
  // The header counts must match the lists below: nine unigrams include the three special entries.
  // The stream closes when the function returns, before the caller loads the file.
  std::ofstream f("numbers.arpa");
  f << "\\data\\\nngram 1=9\nngram 2=5\nngram 3=2\n\n\\1-grams:\n-2.0 <unk>\n-99 <s>\n-1.0 </s>\n"
       "-0.9 ОДИН\n-0.8 ДВА\n-1.0 ТРИ\n-1.1 ДВАДЦАТЬ\n-1.3 ОДИННАДЦАТЬ\n-1.2 СТО\n\n"
       "\\2-grams:\n-0.5 <s> СТО\n-0.7 СТО ДВАДЦАТЬ\n-0.6 ДВАДЦАТЬ ОДИН\n-0.4 ОДИН </s>\n-0.9 <s> ДВАДЦАТЬ\n\n"
       "\\3-grams:\n-0.2 <s> СТО ДВАДЦАТЬ\n-0.3 СТО ДВАДЦАТЬ ОДИН\n\n\\end\\\n";
  return "numbers.arpa";
}

class ctc_net_source_t : public proc_t {
 public:
  using proc_t::proc_t;
  float frame_shift() override { return 0.04f; }
  int output_size() override { return kCtcSymbols; }
};

class ctc_stream_t : public stream_dec_t {
 public:
  using stream_dec_t::stream_dec_t;
  std::vector<decoder_source_t> resolve_sources(const rec_params_t&) override { return {source}; }
  // Must be filled before init and set_model, as resolve_sources returns whatever it holds.
  decoder_source_t source;
};

// Log-softmax rows: each symbol of each word held for `hold` frames, a blank
// frame after each symbol and around the phrase. Records the first and last
// frame of each word's symbols.
struct ctc_rows_t {
  std::vector<std::vector<float>> rows;
  std::vector<std::pair<int, int>> word_frames;
};

// With hold 2, СТО has four symbols counting the marker, three rows each: it fills rows 1 to 12
// and is recorded as (1, 11), its closing blank left out.
ctc_rows_t make_ctc_rows(const std::vector<std::string>& words, int hold) {
  ctc_rows_t out;
  auto push = [&](int sym) {
    std::vector<float> logits(kCtcSymbols, 0.0f);
    // The uneven background stays within 0 to 1, so the chosen symbol, at 5 or more, leads its row
    // by at least 4.
    for (int j = 0; j < kCtcSymbols; ++j) logits[static_cast<size_t>(j)] = 0.1f * static_cast<float>((j * 7 + out.rows.size() * 3) % 11);
    logits[static_cast<size_t>(sym)] += 5.0f;
    float sum = 0.0f;
    for (float v : logits) sum += std::exp(v);
    for (float& v : logits) v -= std::log(sum);
    out.rows.push_back(logits);
  };
  push(0);
  for (const auto& w : words) {
    const int first = static_cast<int>(out.rows.size());
    int last = first;
    for (int16_t s : spell(w)) {
      for (int h = 0; h < hold; ++h) push(s);
      last = static_cast<int>(out.rows.size()) - 1;
      // The blank keeps equal neighbours apart, such as the two Н of ОДИННАДЦАТЬ, which CTC would
      // otherwise merge into one.
      push(0);
    }
    out.word_frames.emplace_back(first, last);
  }
  push(0);
  push(0);
  return out;
}

TEST(StreamDecCtc, NumberPhraseWithWordTimes) {
  auto model = std::make_shared<model_t>();
  model->get_config()->set_node("components/base/processors/dec",
                                R"({"max_num_toks": 2000, "beam": 14, "lm_scale": 1.0, "selfloop_pen": 0})");
  model->get_config()->set_node("time_mark", "true");
  auto p = std::make_shared<ctc_stream_t>(model);
  p->set_parent(std::make_shared<ctc_net_source_t>(model));
  auto lm = load_lm(write_numbers_arpa());
  std::vector<std::pair<std::string, std::vector<int16_t>>> spellings;
  for (const auto& w : kWords) spellings.emplace_back(w, spell(w));
  p->source = decoder_source_t{lm, make_tree(*lm, spellings), nullptr, LM_KIND_BASE, nullptr};
  ASSERT_TRUE(p->init("components/base/processors/dec/", rec_params_t{"pipeline", "base", "base"}));
  ASSERT_TRUE(p->set_model(rec_params_t{"pipeline", "base", "base"}));
  p->reset();

  const ctc_rows_t ctc = make_ctc_rows({"СТО", "ДВАДЦАТЬ", "ОДИН"}, 2);
  // The phrase makes 57 rows, so the cut at 28 falls inside ДВАДЦАТЬ, just before its Ц, and the
  // word must survive the message boundary.
  const size_t half = ctc.rows.size() / 2;
  auto first = std::make_shared<feat_msg_t>(MSG_DATA, std::vector<std::vector<float>>(ctc.rows.begin(), ctc.rows.begin() + half));
  first->start_frame = 50;
  auto second = std::make_shared<feat_msg_t>(MSG_FINAL, std::vector<std::vector<float>>(ctc.rows.begin() + half, ctc.rows.end()));
  p->process(first);
  auto out = std::dynamic_pointer_cast<decoder_msg_t>(p->process(second));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->result.hypotheses.size(), 1u);
  const rec_hypo_t& h = out->result.hypotheses[0];
  EXPECT_EQ(h.text, "СТО ДВАДЦАТЬ ОДИН");
  ASSERT_EQ(h.words.size(), 3u);
  // For СТО, recorded as (1, 11), this expects 0.04 * 50 = 2.0 s and 0.04 * 61 = 2.44 s.
  for (size_t i = 0; i < 3; ++i) {
    // A word starts one frame before its first symbol and ends at its last;
    // the segment's first row is stream frame 50.
    EXPECT_NEAR(h.words[i].start, 0.04f * static_cast<float>(ctc.word_frames[i].first - 1 + 50), 1e-4) << i;
    EXPECT_NEAR(h.words[i].end, 0.04f * static_cast<float>(ctc.word_frames[i].second + 50), 1e-4) << i;
    EXPECT_EQ(h.words[i].word_id, static_cast<float>(lm->word_id(kWords[i == 0 ? 5 : i == 1 ? 3 : 0])));
  }
  EXPECT_FLOAT_EQ(h.start, h.words[0].start);
  EXPECT_FLOAT_EQ(h.end, h.words[2].end);
}

}  // namespace
}  // namespace sonaro
