#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kolvar/io/declared_setting.h"

namespace tts::model {

// The homograph model's "config.json" (name "bert").
struct BertConfig {
  int vocab_size = 0;                                // rows of the word embedding table
  int max_position_embeddings = 0;                   // longest piece sequence the model takes
  std::string position_embedding_type = "absolute";  // kept; learned absolute positions are always used
  int hidden_size = 0;                               // width H of every hidden state
  int type_vocab_size = 0;                           // only row 0 is ever used
  int num_hidden_layers = 0;
  int num_attention_heads = 0;                                 // > 0; head size is H / heads
  int intermediate_size = 0;                                   // width of the feed-forward layer
  std::string hidden_act;                                      // only "gelu" runs
  std::optional<std::map<std::string, std::string>> id2label;  // decimal label id to label text
  float layer_norm_eps = 0.0f;
};

// Requires "name" "bert" ("Incompatible model name.") and every required key
// with its type; all failures are TTSException. Head counts of zero or below
// are refused: the head size would divide by them.
BertConfig parse_bert_config(const std::vector<char>& bytes);

// The numeric keys of "config.json", bounds of ours far above any homograph
// model: sizes from 1 ("num_hidden_layers" from 0) to 2^20 rows of the
// vocabulary, 8192 wide, 65536 positions, 1024 types, 256 layers and heads,
// 32768 intermediate; "layer_norm_eps" 0..1. The weights vouch for the sizes too.
io::SettingTable bert_settings();

}  // namespace tts::model
