/*
 * Turns the bytes of a config.json into a BertConfig whose sizes can be used to build layers. The
 * numeric keys are read against one table of bounds, the same one bert_settings hands out. The
 * finished configuration then passes checks across several values, because sizes that are fine
 * alone can multiply past int. JSON library errors leave as TTSException, like the refusals made
 * here.
 */
#include "kolvar/nlp_models/bert_config.h"

#include <nlohmann/json.hpp>

#include "kolvar/io/config_problem.h"
#include "kolvar/io/declared_setting.h"
#include "kolvar/io/json_document.h"
#include "kolvar/io/json_setting.h"
#include "kolvar/io/tts_exception.h"

namespace tts::model {

namespace {

using BertKind = io::DeclaredSetting::Kind;
// These bounds look at one key at a time: 2^20 rows and 8192 columns are both within them, yet
// give 2^33 entries, more than int can count. That is why bert_size_problem also tests the
// products.
constexpr io::DeclaredSetting kBertSettings[] = {
    {"vocab_size", BertKind::Integer, 1, 1 << 20},
    {"hidden_size", BertKind::Integer, 1, 8192},
    {"max_position_embeddings", BertKind::Integer, 1, 65536},
    {"type_vocab_size", BertKind::Integer, 1, 1024},
    {"layer_norm_eps", BertKind::Real, 0, 1},
    {"num_hidden_layers", BertKind::Integer, 0, 256},
    {"num_attention_heads", BertKind::Integer, 1, 256},
    {"intermediate_size", BertKind::Integer, 1, 32768},
};

// Every table and projection is hidden_size wide; a size that makes one of
// them more than int can index is named before anything is allocated.
std::string bert_size_problem(const BertConfig& c) {
  // "num_attention_heads" is not listed, since parse_bert_config tests it separately and also
  // refuses zero.
  const std::pair<const char*, int> sizes[] = {{"hidden_size", c.hidden_size},
                                               {"vocab_size", c.vocab_size},
                                               {"max_position_embeddings", c.max_position_embeddings},
                                               {"type_vocab_size", c.type_vocab_size},
                                               {"intermediate_size", c.intermediate_size},
                                               {"num_hidden_layers", c.num_hidden_layers}};
  // All signs are settled before any product is formed, as hidden_size is a factor in each of
  // them.
  for (const auto& [key, value] : sizes) {
    if (value < 0) return io::config_problem(key, value, "must not be negative");
  }
  for (const auto& [key, value] : sizes) {
    // The layer count is no table dimension, so it has no product with the width.
    if (std::string_view(key) == "num_hidden_layers") continue;
    if (io::product_fits_int({value, c.hidden_size})) continue;
    // For hidden_size the product is its own square (46341 squared is 2147488281, just past int),
    // so adding the width would only repeat the reported value.
    const std::string width = std::string_view(key) == "hidden_size" ? std::string()
                                                                      : " with \"hidden_size\" " + std::to_string(c.hidden_size);
    return io::config_problem(key, value, "makes a layer too large to hold" + width);
  }
  return {};
}

}  // namespace

io::SettingTable bert_settings() { return kBertSettings; }

BertConfig parse_bert_config(const std::vector<char>& bytes) {
  BertConfig config;
  try {
    const io::JsonDocument document = io::parse_json(bytes);
    const nlohmann::json& json = *document;
    // A missing name reads as an empty string and is refused in the same way.
    if (json.value("name", std::string()) != "bert") throw TTSException("Incompatible model name.");
    config.vocab_size = io::required_declared<int>(json, kBertSettings, "vocab_size");
    config.hidden_size = io::required_declared<int>(json, kBertSettings, "hidden_size");
    config.max_position_embeddings = io::required_declared<int>(json, kBertSettings, "max_position_embeddings");
    config.type_vocab_size = io::required_declared<int>(json, kBertSettings, "type_vocab_size");
    config.layer_norm_eps = io::required_declared<float>(json, kBertSettings, "layer_norm_eps");
    if (auto it = json.find("position_embedding_type"); it != json.end()) {
      config.position_embedding_type = it->get<std::string>();
    }
    config.num_hidden_layers = io::required_declared<int>(json, kBertSettings, "num_hidden_layers");
    config.num_attention_heads = io::required_declared<int>(json, kBertSettings, "num_attention_heads");
    config.intermediate_size = io::required_declared<int>(json, kBertSettings, "intermediate_size");
    // A missing key throws here, but the text itself is not compared with "gelu" until
    // BertIntermediate::forward runs.
    config.hidden_act = json.at("hidden_act").get<std::string>();
    // A null counts as absent; BertForTokenClassification is what insists on having labels.
    if (auto it = json.find("id2label"); it != json.end() && !it->is_null()) {
      config.id2label = it->get<std::map<std::string, std::string>>();
    }
  } catch (const TTSException&) {
    throw;
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
  // BertSelfAttention divides hidden_size by this count, so zero has to stop here, before a layer
  // is built.
  if (config.num_attention_heads <= 0) {
    throw TTSException("\"num_attention_heads\" must be positive, not " + std::to_string(config.num_attention_heads) +
                       ".");
  }
  if (std::string problem = bert_size_problem(config); !problem.empty()) throw TTSException(problem);
  return config;
}

}  // namespace tts::model
