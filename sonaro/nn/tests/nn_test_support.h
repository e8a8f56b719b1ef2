/*
 * Turns description text and stored arrays into layers, networks and row matrices that a test can
 * run at a chosen instruction-set level. A description is read record by record: its text line
 * selects a layer type and a parameter list, the layer is created for the level, and it then loads
 * its own data from the same stream. The resulting layers go into a network, which is run on row
 * matrices and answers with row matrices. Most checks here are non-fatal gtest expectations, so a
 * helper that fails one still carries on. Separate classes capture the engine's log for the length
 * of a scope.
 */
#pragma once
// Helpers shared by the network runtime tests: readers over test data, a
// description reader for the layer types of this module, network runners and
// a log recorder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sonaro/core/cpu_info.h"
#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/tests/nn_rows_near.h"
#include "sonaro/nn/tests/nn_tensor_bytes.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/nn_numpy_tensor.h"

namespace sonaro::nn_test {

inline std::string data_path(const std::string& name) { return std::string(SONARO_TEST_DATA_DIR) + "/" + name; }

// The instruction-set levels this machine can run (AVX2 and AVX are skipped
// where the CPU lacks them).
inline std::vector<int> runnable_levels() {
  std::vector<int> levels;
  for (int level = 1; level <= cpu_info_t::instance().detected_instruction_set(); ++level) levels.push_back(level);
  return levels;
}

// n values uniform in [-1, 1).
inline std::vector<float> uniform_values(size_t n, std::mt19937& rng) {
  // The caller owns the generator, so successive calls continue one sequence and a fixed seed
  // repeats the whole series of inputs.
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> v(n);
  for (float& x : v) x = dist(rng);
  return v;
}

inline std::string file_bytes(const std::string& name) {
  // Binary mode keeps the bytes as stored, with no newline translation to disturb tensor data.
  std::ifstream in(data_path(name), std::ios::binary);
  EXPECT_TRUE(in.is_open()) << name;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows [from, to) of a row matrix, and rows appended to one: blocks of a
// streamed input and the joined answers.
inline float_matrix_t slice_rows(const float_matrix_t& m, size_t from, size_t to) {
  float_matrix_t part;
  // Needs from <= to <= the number of rows. Only the rows are carried over; whatever else the
  // matrix holds stays at its defaults.
  part.data.assign(m.data.begin() + from, m.data.begin() + to);
  return part;
}

inline void append_rows(float_matrix_t& to, const float_matrix_t& rows) {
  // The two arguments must be different matrices, since a vector cannot insert a range of itself.
  to.data.insert(to.data.end(), rows.data.begin(), rows.data.end());
}

inline float_matrix_t read_rows(const std::string& file) {
  float_matrix_t m;
  auto in = std::make_shared<if_t>(data_path(file));
  EXPECT_TRUE(in->is_open()) << file;
  EXPECT_EQ(read_numpy_tensor(in, m.data), 2) << file;
  return m;
}

inline std::shared_ptr<float_matrix_t> rows_of(std::vector<std::vector<float>> rows) {
  auto m = std::make_shared<float_matrix_t>();
  m->data = std::move(rows);
  return m;
}

inline std::shared_ptr<nn_layer_t> layer_for(int level, uint32_t type, const nn_params_t& params) {
  std::shared_ptr<nn_layer_t> layer;
  make_layer_for_level(level, layer, type);
  EXPECT_TRUE(layer->set_params(params));
  return layer;
}

// Reads the layer records of a description with the parameter lists that
// the description loader builds, for the layer types of this module.
inline std::vector<std::shared_ptr<nn_layer_t>> read_description(int level, iof_t in) {
  std::vector<std::shared_ptr<nn_layer_t>> layers;
  std::string line;
  while (!in->eof()) {
    // Takes just the text line of a record. The stream is then left at the first byte after the
    // newline, where the layer's own load below has to begin.
    in->getline(line, '\n');
    std::vector<std::string> t = split_string(line, " ");
    // A line without words ends the reading, and the layers gathered so far are returned.
    if (t.empty()) break;
    nn_params_t params;
    uint32_t type = 0;
    const std::string& kind = t[0];
    const bool linear = kind == "vantor:linear" || kind == "vantor:sigmoid" || kind == "vantor:relu" ||
                        kind == "vantor:tanh" || kind == "vantor:softmax" || kind == "vantor:log_softmax" ||
                        kind == "vantor:logsoftmax" || kind == "vantor:none";
    const bool recurrent = kind == "vantor:torchlstm" || kind == "vantor:torchbilstm" || kind == "vantor:torchgru" ||
                           kind == "vantor:torchbigru";
    const bool attention = kind == "vantor:selfatt" || kind == "vantor:attlinear";
    if ((linear || recurrent || attention || kind == "vantor:embedding") && t.size() >= 3) {
      // These kinds share the first two words as sizes; the branches below add to this list or
      // replace it.
      params = {{"isize", t[1]}, {"size", t[2]}};
    }
    if (linear) {
      // The text after the colon is the activation, so "vantor:relu" gives act = "relu". The type
      // stays 0 for all of these kinds.
      params.emplace_back("act", kind.substr(kind.find(':') + 1));
    } else if (recurrent) {
      type = kind.find("lstm") != std::string::npos ? 2 : 3;
      if (kind.find(":torchbi") != std::string::npos) params.emplace_back("type", "bi");
    } else if (kind == "vantor:conv1d" && (t.size() == 8 || t.size() == 9)) {
      type = 10;
      params = {{"isize", t[1]}, {"size", t[2]}, {"kernel", t[3]}, {"stride", t[4]},
                {"padding", t[5]}, {"dilation", t[6]}, {"groups", t[7]}};
      // An optional ninth word is passed on as a key with an empty value.
      if (t.size() == 9) params.emplace_back(t[8], "");
    } else if (kind == "vantor:cnn1d" && t.size() == 2) {
      type = 10;
      params = {{"args", t[1]}};
    } else if (kind == "vantor:embedding") {
      type = 14;
    } else if (kind == "vantor:attlinear") {
      type = 15;
    } else if (kind == "vantor:selfatt") {
      type = 7;
      // Appends to the isize and size set above, so "vantor:selfatt 64 4" gives isize 64, size 4,
      // size 64, n_heads 4, in that order and with size listed twice.
      params.insert(params.end(), {{"size", t[1]}, {"n_heads", t[2]}});
    } else if (kind == "vantor:mha" && t.size() == 2) {
      type = 7;
      params = {{"args", t[1]}};
    } else if (kind == "vantor:ctx_linear") {
      type = 1;
      params = {{"act", t[1]}, {"isize", t[2]}, {"size", t[3]}, {"ctx_size", t[4]}, {"stride", t[5]}};
    } else if (kind == "vantor:act") {
      type = 4;
      params = {{"act", t[1]}};
    } else if (kind == "vantor:bn1d" || kind == "vantor:bn2d") {
      type = kind == "vantor:bn1d" ? 8 : 9;
      params = {{"num_features", t[1]}};
    } else if (kind == "vantor:layernorm") {
      type = 5;
      params = {{"num_features", t[1]}};
      if (t.size() >= 3) params.emplace_back(t[2], "true");
    } else if (kind == "vantor:residual") {
      type = 16;
      // Every word after the kind becomes a key of its own; with exactly three of them, the last
      // two are also given as scales. "vantor:residual a 0.5 2" yields the keys a, 0.5 and 2, then
      // x_scale 0.5 and r_scale 2.
      for (size_t i = 1; i < t.size(); ++i) params.emplace_back(t[i], "");
      if (t.size() == 4) params.insert(params.end(), {{"x_scale", t[2]}, {"r_scale", t[3]}});
    } else if (kind == "vantor:conv2d" || kind == "vantor:maxpool2d" || kind == "vantor:avgpool2d") {
      static const std::vector<std::string> conv_keys = {"in_ch", "out_ch", "k_h", "k_w", "strd_h", "strd_w",
                                                         "pad_h_left", "pad_h_right", "pad_w_left", "pad_w_right",
                                                         "dil_h", "dil_w"};
      static const std::vector<std::string> pool_keys = {"k_h", "k_w", "strd_h", "strd_w",
                                                         "pad_h", "pad_w", "dil_h", "dil_w"};
      type = kind == "vantor:conv2d" ? 11 : kind == "vantor:maxpool2d" ? 12 : 13;
      const std::vector<std::string>& keys = type == 11 ? conv_keys : pool_keys;
      // Average pooling takes the first six pool keys, without the dilations. The loop also stops
      // at the last word, so a shorter line leaves its trailing keys unset.
      const size_t count = type == 11 ? 12 : type == 12 ? 8 : 6;
      for (size_t i = 0; i < count && i + 1 < t.size(); ++i) params.emplace_back(keys[i], t[i + 1]);
    } else {
      // Without a layer to load the data, the start of the next record is unknown, so reading
      // cannot go on.
      ADD_FAILURE() << "no test reader for " << kind;
      return {};
    }
    std::shared_ptr<nn_layer_t> layer = layer_for(level, type, params);
    EXPECT_TRUE(layer->load(in)) << line;
    // A layer that still has isize -1 after loading takes the size of the layer before it, or 1
    // when it comes first. After a layer of size 64 both its sizes become 64. This must happen
    // before the push below, while back() is still the previous layer.
    if (layer->isize == -1) {
      const int32_t previous = layers.empty() ? 1 : layers.back()->size;
      layer->isize = layer->size = previous;
    }
    layers.push_back(layer);
  }
  return layers;
}

inline std::vector<std::shared_ptr<nn_layer_t>> read_description(int level, const std::string& file) {
  return read_description(level, std::make_shared<if_t>(data_path(file)));
}

inline std::shared_ptr<dnet_base_t> network(int level, const std::vector<std::shared_ptr<nn_layer_t>>& layers) {
  std::shared_ptr<dnet_base_t> net;
  make_dnet_for_level(level, net, 0);
  EXPECT_TRUE(net->set_layers(layers));
  return net;
}

// Asks for the answer as rows and copies it out of the returned matrix. An answer of another
// matrix type fails the expectation and gives an empty matrix instead of a null dereference.
inline float_matrix_t run(dnet_base_t& net, std::shared_ptr<matrix_t> input, int final = 1) {
  dnet_forward_opts_t opts;
  opts.final = final;
  opts.as_rows = 1;
  auto out = std::dynamic_pointer_cast<float_matrix_t>(net.forward(std::move(input), opts));
  EXPECT_TRUE(out);
  return out ? *out : float_matrix_t{};
}

inline float_matrix_t run(dnet_base_t& net, const float_matrix_t& input, int final = 1) {
  // The network gets its own copy, so the caller's matrix can be used again for another run.
  return run(net, std::make_shared<float_matrix_t>(input), final);
}

// Records the engine log while alive.
class log_recorder_t : public internal_log_handler_t {
 public:
  // Takes the mutex because engine threads may log while a test is calling has().
  void log(int level, std::string text) override {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back({level, std::move(text)});
  }
  // Matches the level and the complete text exactly; a part of a message is not found.
  bool has(int level, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines)
      if (l.first == level && l.second == text) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> lines;
};

// Installs a recorder and a log level for the life of the object. The old level is saved before it
// is changed and put back at the end, but the handler is reset to null and not to an earlier one,
// so these scopes should not be nested.
class scoped_log_t {
 public:
  explicit scoped_log_t(int level = LOG_DEBUG) : saved_level(log_t::instance().level.load()) {
    recorder = std::make_shared<log_recorder_t>();
    log_t::instance().level = level;
    log_t::instance().set_handler(recorder);
  }
  ~scoped_log_t() {
    log_t::instance().set_handler(nullptr);
    log_t::instance().level = saved_level;
  }
  // Shared with the log, so a test that copies this pointer can still query the lines after the
  // scope has ended.
  std::shared_ptr<log_recorder_t> recorder;
  int saved_level;
};

}  // namespace sonaro::nn_test
