// The bundled legacy model (models/numbers-ru-legacy/numbers.zarc, made by
// tools/asr_model_legacy/make_archive.py) piece by piece through the legacy
// build: its front end against numpy's features, its network against
// PyTorch, its dictionary and language model from the archive, and the
// self-test over its own recording. The references in data/numbers_legacy
// come from the same script (legacy_fbank.py, export.py, symbols.py).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/model_component.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/engine_base.h"
#include "sonaro/engine/engine_status.h"
#include "sonaro/engine/register_engine_types.h"
#include "sonaro/frontend/cms_proc.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/nn_numpy_tensor.h"
#include "sorvik0/core/archive_text.h"
#include "sorvik0/core/archive_wav.h"
#include "sorvik0/dict/dict_cache.h"
#include "sorvik0/frontend/fbank_proc.h"
#include "sorvik0/lm/lm_component.h"

namespace {

using rows_t = std::vector<std::vector<float>>;

const std::string kSource = SONARO_SOURCE_DIR;
// Built from kSource, which works because variables of one source file are initialised in the
// order they are declared. Keep kSource first.
const std::string kArchive = kSource + "/models/numbers-ru-legacy/numbers.zarc";
// The recordings belong to the neighbouring "numbers-ru" model; this model's directory holds the
// archive.
const std::string kRecordings = kSource + "/models/numbers-ru/test";
const std::string kRefs = std::string(SONARO_TEST_DATA_DIR) + "/numbers_legacy/";
const char* const kRefIds[] = {"te00000", "te00020"};
constexpr int kSymbols = 68;  // SIL, UNK, and 33 letters with their word-final twins

// The separate check that the file is open makes a wrong path show as such, and not only as a
// failed read.
rows_t read_npy(const std::string& path) {
  rows_t rows;
  auto in = std::make_shared<sonaro::if_t>(path);
  EXPECT_TRUE(in->is_open()) << path;
  EXPECT_EQ(sonaro::read_numpy_tensor(in, rows), 2) << path;
  return rows;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The 16-bit samples of a mono WAV's data chunk, unscaled, as the host pushes them.
std::vector<float> wav_samples(const std::string& path) {
  const std::string bytes = slurp(path);
  // Reads a little-endian 32-bit number from its highest byte down. The cast to unsigned char
  // matters: a plain char of 0x80 or more could be negative and would spoil the upper bits.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  std::vector<float> samples;
  // Chunks start at byte 12, after "RIFF", the size and "WAVE". Each has an 8-byte header with its
  // length at offset 4. With a 16-byte format chunk at 12 the next one is at 12 + 8 + 16 = 36, and
  // if that is "data", the samples begin at 44.
  for (std::size_t at = 12; at + 8 <= bytes.size(); at += 8 + u32(at + 4)) {
    if (bytes.compare(at, 4, "data") != 0) continue;
    // The end is limited to the file's size, so a length field larger than the file does not lead
    // to reads past it.
    const std::size_t end = std::min<std::size_t>(bytes.size(), at + 8 + u32(at + 4));
    for (std::size_t i = at + 8; i + 1 < end; i += 2) {
      const auto lo = static_cast<unsigned char>(bytes[i]);
      const auto hi = static_cast<unsigned char>(bytes[i + 1]);
      // The two bytes are joined low byte first and then taken as signed: 0xFF 0xFF is 65535 as a
      // sum of bits and -1 as a sample.
      samples.push_back(static_cast<float>(static_cast<int16_t>(lo | hi << 8)));
    }
    break;
  }
  EXPECT_FALSE(samples.empty()) << path;
  return samples;
}

// Reports one largest difference with its row, so a bad result does not flood the log with a
// failure per value. The sizes are asserted first because the loops index both sides. A failed
// ASSERT leaves only this helper, and the calling test goes on.
void expect_rows_near(const rows_t& got, const rows_t& want, float tolerance, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  float worst = 0.0f;
  std::size_t worst_row = 0;
  for (std::size_t r = 0; r < got.size(); ++r) {
    ASSERT_EQ(got[r].size(), want[r].size()) << what << " row " << r;
    for (std::size_t c = 0; c < got[r].size(); ++c) {
      const float d = std::fabs(got[r][c] - want[r][c]);
      if (!(d <= worst)) {
        worst = d;
        worst_row = r;
      }
    }
  }
  EXPECT_LE(worst, tolerance) << what << ": worst at row " << worst_row;
}

std::shared_ptr<sonaro::feat_msg_t> rows_msg(int flags, rows_t rows) {
  return std::make_shared<sonaro::feat_msg_t>(flags, std::move(rows));
}

// A null message or one of another kind fails the check and gives no rows, so the caller's
// comparison fails on the size instead of reading through a null pointer.
rows_t rows_of(const std::shared_ptr<sonaro::msg_t>& msg) {
  auto* feat = dynamic_cast<sonaro::feat_msg_t*>(msg.get());
  EXPECT_TRUE(feat) << "not a feature message";
  return feat ? feat->rows : rows_t{};
}

class LegacyNumbersModel : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 0;
    sonaro_sdk::register_engine_types();
    model_ = std::make_shared<sonaro::model_t>();
    // Without preloading: the pieces are tested one by one.
    ASSERT_EQ(model_->load(kArchive, false, "config.json"), 0) << kArchive;
  }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // A processor of the archive's base component, initialised for `pipeline`.
  template <class T>
  std::shared_ptr<T> processor(const std::string& name, const std::string& pipeline,
                               std::shared_ptr<sonaro::proc_t> parent = nullptr) {
    // The request's pipeline name decides the mode the processor works in: "pipeline" for FILE,
    // "stream_pipeline" for STREAMER. The parent is set before init, and the reset at the end
    // gives every caller a processor in its starting state.
    auto p = std::make_shared<T>(model_);
    if (parent) p->set_parent(parent);
    EXPECT_TRUE(p->init("components/base/processors/" + name + "/", {pipeline, "base", "base"}));
    EXPECT_EQ(p->reset(), 0);
    return p;
  }

  // The archive's network, as the "dnet" processor names it.
  std::shared_ptr<sonaro::dnet_base_t> network() {
    // The component is made directly, not through the model's store, so the network is tested
    // apart from the pipeline. make_dnet fills in the pointer passed to it, and set_model then
    // gives that network its weights.
    auto component = std::make_shared<sonaro::dnet_cache_t>("base_am", kArchive, model_->get_config(),
                                                            std::make_shared<sonaro::dnet_extra_params_t>("am"));
    std::shared_ptr<sonaro::dnet_base_t> net;
    sonaro::make_dnet(net, 0);
    EXPECT_TRUE(net->set_model(component));
    return net;
  }

  // Feeds one block and returns its rows. The network keeps its recurrent state between calls, so
  // a caller that starts a new input on the same network has to reset it first. An unexpected
  // result type fails the check and gives no rows.
  static rows_t run(sonaro::dnet_base_t& net, const rows_t& input) {
    auto m = std::make_shared<sonaro::float_matrix_t>();
    m->data = input;
    auto out = std::dynamic_pointer_cast<sonaro::float_matrix_t>(
        net.forward(m, {.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 1}));
    EXPECT_TRUE(out);
    return out ? out->data : rows_t{};
  }

  // The "lm_name" is the stem of the archive's members, as in "numbers.gr2sym".
  std::shared_ptr<sonaro::lm_component_t> language_model() {
    auto params = std::make_shared<sonaro::lm_extra_params_t>();
    params->lm_name = "numbers";
    return std::make_shared<sonaro::lm_component_t>("base", kArchive, model_->get_config(), params);
  }

  std::shared_ptr<sonaro::model_t> model_;
};

TEST_F(LegacyNumbersModel, FilterBankRowsAreNumpysFeaturesOfTheRecording) {
  for (const char* id : kRefIds) {
    SCOPED_TRACE(id);
    const std::vector<float> samples = wav_samples(kRecordings + "/" + id + ".wav");
    const rows_t want = read_npy(kRefs + id + ".fbank.npy");
    // FILE mode: the source's first message holds every sample, its next one ends the input.
    auto fbank = processor<sonaro::fbank_proc_t>("fbank", "pipeline");
    rows_t rows = rows_of(fbank->process(rows_msg(sonaro::MSG_END, {samples})));
    // The end message brings out the rows still held back, among them those padded with zeros.
    // Only both parts together match numpy's rows.
    const rows_t rest = rows_of(fbank->process(rows_msg(sonaro::MSG_END_EMPTY, {{}})));
    rows.insert(rows.end(), rest.begin(), rest.end());
    expect_rows_near(rows, want, 1e-4f, "FILE mode");

    // The stream pipeline frames whole windows: the same rows, less the
    // zero-padded ones at the end, whatever the pushes.
    auto streamer = processor<sonaro::fbank_proc_t>("fbank", "stream_pipeline");
    rows_t streamed;
    // Pushes of 1600 samples are ten steps of 160, while the last may be shorter. A window of 410
    // samples reaches across a push, so samples have to be kept from one push to the next.
    for (std::size_t done = 0; done < samples.size(); done += 1600) {
      const std::vector<float> chunk(samples.begin() + done,
                                     samples.begin() + std::min(samples.size(), done + 1600));
      for (int flags : {sonaro::MSG_DATA, sonaro::MSG_NO_DATA}) {
        // Every push is followed by an empty MSG_NO_DATA and the rows of both replies are
        // collected, so it does not matter which of the two delivers a frame.
        const rows_t got = rows_of(streamer->process(rows_msg(flags, {flags == sonaro::MSG_DATA ? chunk : std::vector<float>{}})));
        streamed.insert(streamed.end(), got.begin(), got.end());
      }
    }
    // Frames while a whole window remains: at 0, 160, ... up to L - 410.
    ASSERT_EQ(streamed.size(), (samples.size() - 410) / 160 + 1);
    // The reference also holds the padded rows at the end, so only its first part is compared. For
    // 1600 samples the count would be (1600 - 410) / 160 + 1 = 8: the last frame starts at 1120
    // and ends at 1530, and one more would need 1690.
    expect_rows_near(streamed, rows_t(want.begin(), want.begin() + static_cast<long>(streamed.size())), 1e-4f,
                     "STREAMER mode");
  }
}

TEST_F(LegacyNumbersModel, NetworkGivesPyTorchsLogProbabilitiesWholeAndInBlocks) {
  for (const char* id : kRefIds) {
    SCOPED_TRACE(id);
    const rows_t input = read_npy(kRefs + id + ".input.npy");
    const rows_t want = read_npy(kRefs + id + ".expected.npy");
    // Checks the reference file itself, so a file made for another symbol set is noticed before
    // the network is blamed.
    ASSERT_EQ(want.at(0).size(), static_cast<std::size_t>(kSymbols));
    auto net = network();
    ASSERT_EQ(net->input_size(), 40);
    ASSERT_EQ(net->output_size(), kSymbols);
    expect_rows_near(run(*net, input), want, 1e-4f, "one block");
    // A stream: blocks of the sizes a push gives; the LSTMs carry their state.
    net->reset();
    rows_t blocks;
    // The block sizes run 1, 2, 3 up to 11 and then start again at 1, so the blocks begin at rows
    // 0, 1, 3, 6, 10 and so on. The position moves on by the old size before the size changes;
    // swapping the two steps would skip rows.
    for (std::size_t at = 0, size = 1; at < input.size(); at += size, size = size % 11 + 1) {
      const rows_t part(input.begin() + static_cast<long>(at),
                        input.begin() + static_cast<long>(std::min(input.size(), at + size)));
      const rows_t out = run(*net, part);
      blocks.insert(blocks.end(), out.begin(), out.end());
    }
    // The same reference as for the single block: cutting the input up must not change the result.
    expect_rows_near(blocks, want, 1e-4f, "blocks");
  }
}

TEST_F(LegacyNumbersModel, FrontEndAndNormalisationFeedTheNetworkWhatItWasTrainedOn) {
  const std::string id = kRefIds[1];
  auto fbank = processor<sonaro::fbank_proc_t>("fbank", "pipeline");
  // The normalisation gets the filter bank as its parent, the processor before it in the chain.
  auto cms = processor<sonaro::cms_proc_t>("cms", "pipeline", fbank);
  rows_t rows = rows_of(fbank->process(rows_msg(sonaro::MSG_END, {wav_samples(kRecordings + "/" + id + ".wav")})));
  const rows_t rest = rows_of(fbank->process(rows_msg(sonaro::MSG_END_EMPTY, {{}})));
  rows.insert(rows.end(), rest.begin(), rest.end());
  const rows_t normalised = rows_of(cms->process(rows_msg(sonaro::MSG_END, rows)));
  expect_rows_near(normalised, read_npy(kRefs + id + ".input.npy"), 1e-4f, "normalised rows");
  auto net = network();
  // The tolerance is ten times wider than in the network's own test. There the input is read from
  // the file; here it is computed and may already differ by up to 1e-4 before the network works on
  // it.
  expect_rows_near(run(*net, normalised), read_npy(kRefs + id + ".expected.npy"), 1e-3f, "log-probabilities");
}

// words.tsv: every vocabulary word with the symbol names symbols.py spells it with.
std::map<std::string, std::vector<std::string>> expected_spellings() {
  // A word maps to its symbol names in order. Names are appended, so each word should have a
  // single line in the file; a word without names gets no entry at all.
  std::map<std::string, std::vector<std::string>> words;
  std::ifstream in(kRefs + "words.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::istringstream names(line.substr(tab + 1));
    std::string name;
    while (names >> name) words[line.substr(0, tab)].push_back(name);
  }
  // A missing or empty file would leave the callers' loops with nothing to check, and they would
  // pass. This minimum prevents that.
  EXPECT_GE(words.size(), 30u);
  return words;
}

// Checks the number of symbols, the two special ones at the front, and then the spelling of each
// word by symbol name. Working by name keeps the reference readable and independent of the other
// ids.
void expect_spellings(sonaro::dict_t& dict, const std::string& what) {
  ASSERT_EQ(dict.symbol_names.size(), static_cast<std::size_t>(kSymbols)) << what;
  EXPECT_EQ(dict.symbol_names[0], "SIL");
  EXPECT_EQ(dict.symbol_names[1], "UNK");
  for (const auto& [word, names] : expected_spellings()) {
    std::vector<std::string> got;
    EXPECT_TRUE(dict.transcribe_to_symbols(word, got, false)) << what << ": " << word;
    EXPECT_EQ(got, names) << what << ": " << word;
  }
}

TEST_F(LegacyNumbersModel, DictionaryComponentSpellsEveryWordAsTheNetworkLearntIt) {
  auto from_files = std::make_shared<sonaro::dict_extra_params_t>();
  from_files->dict_name = "numbers";
  from_files->sym_file = "numbers.gr2sym";
  // The expected spellings end in word-final twins, so marking is asked for when the dictionary is
  // built from its files. The second dictionary below leaves this field at its default and must
  // still give the same spellings.
  from_files->mark_end = true;
  auto files = sonaro::make_dict_cache("numbers", kArchive, model_->get_config(), from_files);
  ASSERT_TRUE(files);
  expect_spellings(*std::dynamic_pointer_cast<sonaro::dict_cache_t>(files)->dict, "dictionary files");

  // The second way to the same dictionary: the words come from the language model component
  // instead of from dictionary files. Both must agree with the network's symbols, or the decoder
  // would look up the wrong outputs.
  auto from_lm = std::make_shared<sonaro::dict_extra_params_t>();
  from_lm->lm_component = language_model();
  from_lm->dict_name = "numbers";
  auto built = sonaro::make_dict_cache("numbers_lm", kArchive, model_->get_config(), from_lm);
  ASSERT_TRUE(built);
  expect_spellings(*std::dynamic_pointer_cast<sonaro::dict_cache_t>(built)->dict, "language model's words");
}

TEST_F(LegacyNumbersModel, LanguageModelComponentSpellsItsVocabularyWithTheNetworksSymbols) {
  auto lm = language_model();
  // Kind 0 comes with a real language model and its lexical tree, both checked next. A component
  // made from grapheme rules alone has kind -1.
  EXPECT_EQ(lm->lm_kind, 0);
  ASSERT_TRUE(lm->lm);
  ASSERT_TRUE(lm->lextree);
  // The stream decoder refuses a network whose width differs from this count.
  EXPECT_EQ(lm->symbol_count(), kSymbols);
  // The blank has id 0, the place the dictionary gives to "SIL".
  EXPECT_EQ(lm->blank_id(), 0);
  for (const auto& [word, names] : expected_spellings()) {
    // The word is looked up and turned back again, so an id that belongs to another word is
    // noticed too.
    const int id = lm->lm->word_id(word);
    EXPECT_GT(id, 2) << word;  // past <unk>, <s>, </s>
    EXPECT_EQ(lm->lm->word(id), word);
  }
  // The model archive's "dec" component, as the decoder asks for it.
  auto params = std::make_shared<sonaro::lm_extra_params_t>();
  params->lm_name = "numbers";
  // The same component, this time created through the model, which shows that "dec" and these
  // parameters lead to the legacy class.
  EXPECT_TRUE(std::dynamic_pointer_cast<sonaro::lm_component_t>(model_->get_component("dec", "base", "", params)));
}

TEST_F(LegacyNumbersModel, SelfTestRecordingAndTextAreInTheArchive) {
  auto config = model_->get_config();
  const std::string wav = config->get_string("sdk_test_wav", "");
  ASSERT_EQ(wav, "test.wav");
  std::vector<float> samples;
  sorvik0::wav_header_t header;
  ASSERT_TRUE(sorvik0::read_archive_wav(kArchive, wav, samples, header));
  // Exact equality: the archive reader gives the unscaled 16-bit values, just as wav_samples does.
  EXPECT_EQ(samples, wav_samples(kRecordings + "/te00100.wav"));
  // The text lies beside the recording under its full name plus ".txt". The space at the end
  // belongs to the expected string.
  EXPECT_EQ(sorvik0::read_archive_text(kArchive, wav + ".txt"), "триста шестьдесят три шестьсот семь ");
}

// The whole pipeline, its comparison processor included, on the archive's own
// recording and text: both word error rates within the model's 5 %.
TEST_F(LegacyNumbersModel, SelfTestRecognisesTheModelsOwnRecording) {
  // The engine loads the archive itself, apart from the fixture's model, so this test covers the
  // public way in from initialize() to the result.
  auto engine = sonaro_sdk::create_asr_engine(1);
  ASSERT_EQ(engine->initialize(kArchive, 1, nullptr), sonaro_sdk::ENGINE_OK);
  EXPECT_EQ(engine->self_test(), 0);
}

}  // namespace
