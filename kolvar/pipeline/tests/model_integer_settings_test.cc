// Every integer setting of every model configuration against values the JSON
// library's own conversion would wrap, truncate, take from a boolean or
// overflow on: each must be refused at reading, naming the setting and the
// value as the file has it, before any range check sees a changed number.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kolvar/io/model_reader.h"
#include "kolvar/model/hifi.h"
#include "kolvar/model/tacotron2.h"
#include "kolvar/model/vocos.h"
#include "kolvar/nlp/sentence_tokenizer.h"
#include "kolvar/nlp_models/bert_config.h"
#include "kolvar/nlp_models/bert_tokenizer.h"
#include "kolvar/nlp_models/phonemizer.h"
#include "kolvar/nlp_models/stress_lstm.h"

namespace tts {
namespace {

using nlohmann::json;

// One configuration file, "m/config.json"; every other file is missing, so a
// configuration that is read through ends in the reader's failure.
class ConfigOnlyReader : public io::ModelReader {
 public:
  explicit ConfigOnlyReader(const json& config) : text_(config.dump()) {}
  std::vector<char> read(const std::string& path) const override {
    if (path != "m/config.json") throw std::runtime_error("no file " + path);
    return {text_.begin(), text_.end()};
  }

 private:
  std::string text_;
};

std::string error_of(const std::function<void()>& load) {
  try {
    load();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "ok";
}

using Load = std::function<void(const json& config)>;

template <typename Model>
Load from_reader() {
  return [](const json& config) { Model::load(ConfigOnlyReader(config), "m"); };
}

struct Kind {
  const char* name;
  json base;  // the configuration the setting is put into
  Load load;
  // Each setting, with where its integer stands: "" plain, "[]" an array
  // element, "[[]]" in an array of arrays, "{}" a map entry "a".
  std::vector<std::pair<const char*, const char*>> settings;
};

std::vector<Kind> kinds() {
  const json bert = {{"name", "bert"},           {"vocab_size", 1},        {"hidden_size", 1},
                     {"max_position_embeddings", 1}, {"type_vocab_size", 1}, {"layer_norm_eps", 1e-12},
                     {"num_hidden_layers", 1},   {"num_attention_heads", 1}, {"intermediate_size", 1},
                     {"hidden_act", "gelu"}};
  return {
      {"acoustic",
       {{"name", "acoustic"}, {"speakers_map", json::object()}},
       from_reader<model::Tacotron2>(),
       {{"in_dim", ""},
        {"emb_dim", ""},
        {"emb_padding", ""},
        {"prenet_dim", ""},
        {"attn_dim", ""},
        {"local_attn_dim", ""},
        {"local_attn_kernel_size", ""},
        {"attn_rnn_dim", ""},
        {"dec_rnn_dim", ""},
        {"speaker_dim", ""},
        {"speakers_map", "{}"},
        {"reduction_factor", ""},
        {"limit_per_symbol", ""},
        {"chunk_size", ""},
        {"sr", ""}}},
      {"vocoder",
       {{"name", "vocoder"}},
       from_reader<model::HIFI>(),
       {{"upsample_initial_channel", ""},
        {"prenet_channels", ""},
        {"ups", "[]"},
        {"upsample_kernel_sizes", "[]"},
        {"resblock_kernel_sizes", "[]"},
        {"resblock_dilation_sizes", "[[]]"},
        {"overlap", ""}}},
      {"vocoder2",
       {{"name", "vocoder2"}},
       from_reader<model::Vocos>(),
       {{"input_channels", ""},
        {"dim", ""},
        {"intermediate_dim", ""},
        {"num_layers", ""},
        {"kernel_size", ""},
        {"n_fft", ""},
        {"hop_length", ""},
        {"overlap", ""}}},
      {"stress",
       {{"name", "stress"}},
       from_reader<model::StressLSTM>(),
       {{"emb_dim", ""}, {"layers", ""}, {"in_vocab", "{}"}, {"out_vocab", "{}"}}},
      {"g2p", {{"name", "g2p"}}, from_reader<model::Phonemizer>(), {{"emb_dim", ""}, {"attn_dim", ""}}},
      {"bert",
       bert,
       [](const json& config) {
         const std::string text = config.dump();
         model::parse_bert_config({text.begin(), text.end()});
       },
       {{"vocab_size", ""},
        {"hidden_size", ""},
        {"max_position_embeddings", ""},
        {"type_vocab_size", ""},
        {"num_hidden_layers", ""},
        {"num_attention_heads", ""},
        {"intermediate_size", ""}}},
      {"bert tokenizer",
       {{"name", "bert"}, {"vocab", json::object()}},
       [](const json& config) {
         const std::string text = config.dump();
         nlp::parse_bert_tokenizer_config({text.begin(), text.end()});
       },
       {{"vocab", "{}"}, {"max_input_chars_per_word", ""}}},
      {"sentence_tokenizer",
       {{"name", "sentence_tokenizer"}},
       from_reader<nlp::SentenceTokenizer>(),
       {{"max_length", ""}, {"minimum_sentence_gap_ms", ""}, {"maximum_sentence_gap_ms", ""}}},
  };
}

json placed(const json& value, const std::string& where) {
  if (where == "[]") return json::array({value});
  if (where == "[[]]") return json::array({json::array({value})});
  if (where == "{}") return json{{"a", value}};
  return value;
}

TEST(ModelIntegerSettings, ValuesThatAreNoIntAreRefusedWithTheSettingAndTheValue) {
  // A key with a declared range names that range, the others the range of int.
  const std::string range = ": must be an integer from ";
  const struct {
    json value;
    std::string written;  // as the refusal quotes it
    bool number;
  } values[] = {
      {json(4294967302ull), "4294967302", true}, {json(-1099511627776ll), "-1099511627776", true},
      {json(1e300), "1e+300", true},             {json(3.5), "3.5", true},
      {json("7"), "\"7\"", false},               {json(true), "true", false},
  };
  int checked = 0;
  for (const Kind& kind : kinds()) {
    for (const auto& [key, where] : kind.settings) {
      const std::string name = std::string(where) == "{}" ? "\"a\" in \"" + std::string(key) + "\""
                                                           : "\"" + std::string(key) + "\"";
      for (const auto& v : values) {
        json config = kind.base;
        config[key] = placed(v.value, where);
        const std::string expected = v.number ? "Invalid " + name + " " + v.written + range
                                              : std::string("type must be number, but is ") + v.value.type_name() +
                                                    ": " + name + " " + v.written;
        const std::string got = error_of([&] { kind.load(config); });
        EXPECT_NE(got.find(expected), std::string::npos)
            << kind.name << " " << key << " = " << v.written << "\n  gave: " << got << "\n  want: " << expected;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 6 * 48);
}

// Integral values within int, 3.0 among them, still read as before: the
// extremes reach the tokenizer's declared range whole.
TEST(ModelIntegerSettings, IntegralValuesWithinIntAreRead) {
  const struct {
    json value;
    std::string error;
  } cases[] = {
      {json(7), "ok"},
      {json(7.0), "ok"},
      {json(2147483647), "ok"},
      {json(-2147483648ll), "Invalid \"max_length\" -2147483648: must be an integer from 2 to 2147483647."},
  };
  for (const auto& c : cases) {
    const json config = {{"name", "sentence_tokenizer"}, {"max_length", c.value}};
    EXPECT_EQ(error_of([&] { nlp::SentenceTokenizer::load(ConfigOnlyReader(config), "m"); }), c.error) << c.value;
  }
}

}  // namespace
}  // namespace tts
