#include "kolvar/nlp_models/bert_config.h"

#include <nlohmann/json.hpp>

#include "kolvar/io/tts_exception.h"

namespace tts::model {

BertConfig parse_bert_config(const std::vector<char>& bytes) {
  BertConfig config;
  try {
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (json.value("name", std::string()) != "bert") throw TTSException("Incompatible model name.");
    config.vocab_size = json.at("vocab_size").get<int>();
    config.hidden_size = json.at("hidden_size").get<int>();
    config.max_position_embeddings = json.at("max_position_embeddings").get<int>();
    config.type_vocab_size = json.at("type_vocab_size").get<int>();
    config.layer_norm_eps = json.at("layer_norm_eps").get<float>();
    if (auto it = json.find("position_embedding_type"); it != json.end()) {
      config.position_embedding_type = it->get<std::string>();
    }
    config.num_hidden_layers = json.at("num_hidden_layers").get<int>();
    config.num_attention_heads = json.at("num_attention_heads").get<int>();
    config.intermediate_size = json.at("intermediate_size").get<int>();
    config.hidden_act = json.at("hidden_act").get<std::string>();
    if (auto it = json.find("id2label"); it != json.end() && !it->is_null()) {
      config.id2label = it->get<std::map<std::string, std::string>>();
    }
  } catch (const TTSException&) {
    throw;
  } catch (const std::exception& e) {
    throw TTSException(e.what());
  }
  if (config.num_attention_heads <= 0) {
    throw TTSException("\"num_attention_heads\" must be positive, not " + std::to_string(config.num_attention_heads) +
                       ".");
  }
  return config;
}

}  // namespace tts::model
