/*
 * Loads a token classifier from a model directory and scores every label for each piece. Loading
 * reads the configuration, then the weights, compares their shapes, and only then builds the model
 * and fills it, so a mismatch is reported before layers of the wrong size are made. The label map
 * sets the classifier's width by its size and names the columns by its ids, which is why the
 * constructor checks it so strictly.
 */
#include "kolvar/nlp_models/bert_for_token_classification.h"

#include <charconv>
#include <stdexcept>
#include <system_error>

#include "kolvar/io/configured_shape.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/nlp_models/model_weights.h"

namespace tts::model {

namespace {

const std::map<std::string, std::string>& required_id2label(const BertConfig& config) {
  if (!config.id2label) throw std::runtime_error("");
  return *config.id2label;
}

// A label id as its key writes it: one whole int ("1x", "1.5" or " 1" are
// none); its range is check_label_ids'.
int label_id(const std::string& key, size_t labels) {
  int id = 0;
  const char* end = key.data() + key.size();
  // Parsing stops at the first character that does not fit, so "1x" yields 1 with `last` short of
  // the end. "-1" and "01" do pass here.
  const auto [last, error] = std::from_chars(key.data(), end, id);
  if (key.empty() || error != std::errc() || last != end) {
    throw TTSException("Invalid label id \"" + key + "\" in \"id2label\": must be an integer from 0 to " +
                       std::to_string(labels) + " - 1.");
  }
  return id;
}

// Every id must name a classifier column, and every column a label.
void check_label_ids(const std::unordered_map<int, std::string>& id2label, size_t labels) {
  // Keys "1" and "01" give the same id and collapse into one entry, so the map ends up smaller
  // than `labels`. Once the count matches and each id is in range, none can be missing: for three
  // labels, 0, 1, 3 fails on range.
  bool complete = id2label.size() == labels;
  for (const auto& entry : id2label)
    complete = complete && entry.first >= 0 && static_cast<size_t>(entry.first) < labels;
  if (!complete) {
    throw TTSException("\"id2label\" must hold each label id from 0 to " + std::to_string(labels) +
                       " - 1 exactly once.");
  }
}

}  // namespace

BertForTokenClassification::BertForTokenClassification(const BertConfig& config)
    : bert_(std::make_shared<Bert>(config)), config_(config) {
  const auto& labels = required_id2label(config);
  classifier_ = std::make_shared<layers::Linear>(config.hidden_size, static_cast<int>(labels.size()), true);
  for (const auto& [key, text] : labels) id2label_[label_id(key, labels.size())] = text;
  check_label_ids(id2label_, labels.size());
}

std::shared_ptr<BertForTokenClassification> BertForTokenClassification::load(const io::ModelReader& reader,
                                                                             const std::string& dir) {
  const BertConfig config = parse_bert_config(reader.read(dir + "/config.json"));
  io::ParameterDict dict = read_model_weights(reader, dir);
  BertEmbeddings::check_weight_shapes(config, dict, "bert.embeddings.");
  // The feed-forward width of every layer, before layers of that width are made.
  for (int i = 0; i < config.num_hidden_layers; ++i) {
    // The weight is laid out output by input, so intermediate_size comes first.
    io::check_configured_shape(dict, "bert.encoder.layer." + std::to_string(i) + ".intermediate.dense.weight",
                               {{config.intermediate_size, "intermediate_size"}, {config.hidden_size, "hidden_size"}});
  }
  auto model = std::make_shared<BertForTokenClassification>(config);
  model->load_weights(dict);
  return model;
}

void BertForTokenClassification::load_weights(io::ParameterDict& dict) {
  bert_->load_weights(dict, "bert.");
  classifier_->load(dict, "classifier.");
}

layers::Matrix BertForTokenClassification::forward(const std::vector<int>& ids) const {
  // Clamping at zero keeps a negative limit from turning into a huge size_t. The count includes
  // the cls and sep pieces when the ids come from BertTokenizer, so a limit of 512 leaves 510 for
  // the text.
  if (ids.size() > static_cast<size_t>(std::max(config_.max_position_embeddings, 0))) {
    throw TTSException("Text too long for the homograph model: " + std::to_string(ids.size()) + " pieces, at most " +
                       std::to_string(config_.max_position_embeddings) + ".");
  }
  return classifier_->forward(bert_->forward(ids));
}

}  // namespace tts::model
