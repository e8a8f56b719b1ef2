// The stream decoder resolving its language models through real "dec"
// components that the model builds from an archive packed by the zarc tool:
// a character-only BPE model (word marker 1, letters A..H 2..9, pad 11 as
// the blank; 13 ids) and a ".lm.bin" written from a small ARPA text.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/decoding/stream_dec.h"
#include "sonaro/lm/lm_component.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/lm/lm_registration.h"
#include "support/decoding_test_models.h"

namespace sonaro {
namespace {

using namespace decoding_test;

// Exercises how a stream decoder turns the LM names of a request into components held by the
// model, and what it does when they are absent or unusable. The fixture packs a config,
// dictionaries and an LM into an archive, loads it into one model, and gives each processor a
// parent that reports only a frame shift and an output size. Order matters: load_model must build
// the named components before set_model can resolve them and bind a decoder.
constexpr const char* kComponentsDecPrefix = "components/base/processors/dec/";
// Ids 0 to 12: the marker and eight letters take 1 to 9, and the last line of kBpeModel supplies
// 10, 0, 11 and 12.
constexpr int kDictSize = 13;
constexpr int kBlank = 0;  // the pad id

// After the first line, each pair is a decimal code point and its id, so 65 2 makes "A" symbol 2;
// 9601 is the word marker, U+2581.
const char* const kBpeModel = "9 0\n9601 1\n65 2\n66 3\n67 4\n68 5\n69 6\n70 7\n71 8\n72 9\n10 0 11 12\n";
const char* const kArpa =
    "\\data\\\nngram 1=5\n\n\\1-grams:\n-1.0 <unk>\n-99 <s>\n-1.5 </s>\n-0.5 abc\n-0.7 bad\n\n\\end\\\n";

std::string lm_bin() {
  // The temporary stream is closed at the end of this statement, so the text is fully on disk
  // before load_arpa opens it.
  std::ofstream("words.arpa") << kArpa;
  multi_arpa_t lm;
  EXPECT_TRUE(lm.load_arpa("words.arpa"));
  EXPECT_TRUE(lm.save_binary("words.lm.bin", 32));
  std::ifstream in("words.lm.bin", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stands in as the processor before the decoder. Its output size is a parameter so that a test can
// make it disagree with the dictionary.
class components_net_source_t : public proc_t {
 public:
  components_net_source_t(std::shared_ptr<model_t> m, int size) : proc_t(std::move(m)), size_(size) {}
  float frame_shift() override { return 0.04f; }
  int output_size() override { return size_; }

 private:
  int size_;
};

// Republishes find_lm_components so that tests can check resolution apart from binding.
struct exposed_stream_dec_t : stream_dec_t {
  using stream_dec_t::stream_dec_t;
  using stream_dec_t::find_lm_components;
};

class StreamDecComponents : public ::testing::Test {
 protected:
  void SetUp() override {
    register_lm_types();
    // "words" holds both files, "spelling" only the dictionary.
    const std::string config = R"({"version": "v.1.0.0", "components": {"base": {"processors": {"dec":
        {"max_num_toks": 500, "beam": 30, "selfloop_pen": -0.5, "lmodel": "words"}}}}})";
    path_ = testing::make_archive("model.zarc", {{"config.json", config},
                                                 {"words.bpe", kBpeModel},
                                                 {"words.lm.bin", lm_bin()},
                                                 {"spelling.bpe", kBpeModel}});
    ASSERT_FALSE(path_.empty());
    model_ = std::make_shared<model_t>();
    ASSERT_EQ(model_->load(path_, false, "config.json"), 0);
  }

  // The parent is attached before init. No LM is loaded here, so callers still need load_model.
  // The check is EXPECT because a fatal assertion cannot be used in a function that returns a
  // value.
  std::shared_ptr<exposed_stream_dec_t> make_proc(int net_size) {
    auto p = std::make_shared<exposed_stream_dec_t>(model_);
    p->set_parent(std::make_shared<components_net_source_t>(model_, net_size));
    EXPECT_TRUE(p->init(kComponentsDecPrefix, {"pipeline", "base", "words"}));
    return p;
  }
  // Changes only the config. The stem is read when a component is built, so call this before
  // load_model.
  void set_lmodel(const std::string& stem) {
    model_->get_config()->set_param(std::string(kComponentsDecPrefix) + "lmodel", stem, true, false);
  }

  std::string path_;
  std::shared_ptr<model_t> model_;
};

// The LM field may list several names separated by semicolons. These name components, not archive
// files: "again" can be built from the stem "words".
rec_params_t components_names(const std::string& lm) { return {"pipeline", "base", lm}; }

TEST_F(StreamDecComponents, LoadsResolvesDecodesAndUnloads) {
  auto p = make_proc(kDictSize);
  scoped_log_t log;
  EXPECT_FALSE(p->set_model(components_names("words")));  // not loaded yet
  EXPECT_TRUE(log.capture->has("LM component words not found for combination: words"));
  ASSERT_TRUE(p->load_model("", components_names("words")));
  EXPECT_TRUE(model_->has_component("dec", "words"));
  ASSERT_TRUE(p->set_model(components_names("words")));
  EXPECT_EQ(p->describe(), "lattice_decoder_t");

  // "abc": the marker and three letters, each followed by the blank.
  p->reset();
  std::vector<std::vector<float>> rows;
  // Ids 1 to 4 are the marker, A, B and C, which the decoder reports as the LM's lowercase word
  // "abc".
  for (const int s : {kBlank, 1, kBlank, 2, kBlank, 3, kBlank, 4, kBlank, kBlank}) {
    rows.push_back(peaked_row(kDictSize, s));
  }
  auto out = std::dynamic_pointer_cast<decoder_msg_t>(p->process(std::make_shared<feat_msg_t>(MSG_FINAL, rows)));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->result.hypotheses.size(), 1u);
  EXPECT_EQ(out->result.hypotheses[0].text, "abc");

  EXPECT_TRUE(p->unload_model(components_names("words")));
  EXPECT_FALSE(model_->has_component("dec", "words"));
  EXPECT_FALSE(p->check_model(components_names("words")));
}

// In each case resolution yields nothing, set_model fails and no decoder is left behind. The model
// and its config outlive each case, so the stem is set every time.
TEST_F(StreamDecComponents, ResolutionRefusals) {
  struct case_t {
    const char* lm;      // the request's LM names
    const char* stem;    // "lmodel" when the component is built
    int net_size;
    const char* line;    // the ERROR line
  };
  const case_t cases[] = {
      {"words", "words", 6, "ASR net out size and DEC dict size are incompatible. nn_pdf_size/dict_size6/13"},
      {"gr", "spelling", kDictSize, "Using extension LM component (only gr2sym) for ASR. Try use another LM."},
      {",;", "words", kDictSize, "Empty LM list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lm);
    set_lmodel(c.stem);
    auto p = make_proc(c.net_size);
    // A list of separators alone names no component, so there is nothing to load.
    if (std::string(c.lm) != ",;") {
      ASSERT_TRUE(p->load_model("", components_names(c.lm)));
    }
    // Capture starts after loading, so the expected line must come from resolution or binding.
    scoped_log_t log;
    EXPECT_TRUE(p->find_lm_components(components_names(c.lm)).empty());
    EXPECT_FALSE(p->set_model(components_names(c.lm)));
    EXPECT_TRUE(log.capture->has(c.line));
    EXPECT_FALSE(p->decoder);
  }
}

TEST_F(StreamDecComponents, ComponentsComeInRequestOrderAndMissingFilesFail) {
  set_lmodel("words");
  auto p = make_proc(kDictSize);
  ASSERT_TRUE(p->load_model("", components_names("words")));
  ASSERT_TRUE(p->load_model("", components_names("again")));
  // The request reverses the order of loading, so the result cannot simply follow load order.
  const auto found = p->find_lm_components(components_names("again;words"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->name, "again");
  EXPECT_EQ(found[1]->name, "words");

  // The archive has no file with this stem, so the build fails and must leave no component
  // registered under the requested name.
  set_lmodel("absent");
  scoped_log_t log;
  EXPECT_FALSE(p->load_model("", components_names("none")));
  EXPECT_TRUE(log.capture->has("LM component none can't be created"));
  EXPECT_FALSE(model_->has_component("dec", "none"));
}

}  // namespace
}  // namespace sonaro
