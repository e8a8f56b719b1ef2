#pragma once
// The legacy front-end processors on a model archive made with the zarc
// tool: bound through the legacy processor table, or made and initialised
// one at a time, and driven with sample messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/msg.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/engine/register_engine_types.h"

namespace sorvik0_test {

using rows_t = std::vector<std::vector<float>>;

// A matrix file of tools/frontend (int32 rows, int32 cols, float32 values),
// as rows; `path` relative to the source tree.
inline rows_t read_matrix_rows(const std::string& path) {
  std::ifstream in(std::string(SONARO_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::int32_t shape[2] = {0, 0};
  in.read(reinterpret_cast<char*>(shape), sizeof shape);
  rows_t rows(static_cast<std::size_t>(shape[0] > 0 ? shape[0] : 0), std::vector<float>(shape[1] > 0 ? shape[1] : 0));
  for (auto& r : rows) in.read(reinterpret_cast<char*>(r.data()), static_cast<std::streamsize>(r.size() * 4));
  if (!in || rows.empty() || in.peek() != std::char_traits<char>::eof()) ADD_FAILURE() << "cannot read " << path;
  return rows;
}

// The speech-like test signal of tools/frontend/frontend_ref_common.py (16 kHz).
inline std::vector<float> test_signal() {
  return read_matrix_rows("sonaro/frontend/tests/data/torch_feat_signal.f32m").at(0);
}

inline std::vector<float> every_second(const std::vector<float>& x) {
  std::vector<float> out;
  for (std::size_t i = 0; i < x.size(); i += 2) out.push_back(x[i]);
  return out;
}

// Chunk sizes in [1, max] adding up to total.
inline std::vector<std::size_t> random_chunks(std::size_t total, unsigned seed, std::size_t max = 1500) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<std::size_t> size(1, max);
  std::vector<std::size_t> out;
  for (std::size_t done = 0; done < total;) {
    out.push_back(std::min(size(gen), total - done));
    done += out.back();
  }
  return out;
}

inline std::shared_ptr<sonaro::feat_msg_t> sample_msg(int flags, std::vector<float> samples) {
  std::vector<std::vector<float>> rows;
  rows.push_back(std::move(samples));
  return std::make_shared<sonaro::feat_msg_t>(flags, std::move(rows));
}

inline rows_t rows_of(const std::shared_ptr<sonaro::msg_t>& msg) {
  auto* feat = dynamic_cast<sonaro::feat_msg_t*>(msg.get());
  if (!feat) throw std::runtime_error("not a sample message");
  return feat->rows;
}

class LegacyFrontendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sonaro::log_t::instance().level = 0;
    sonaro_sdk::register_engine_types();
  }
  void TearDown() override { sonaro::log_t::instance().level = 2; }

  // Loads a model whose config.json is `config`.
  void load(const std::string& config) {
    const std::string path = sonaro::testing::make_archive("frontend.zarc", {{"config.json", config}});
    model_ = std::make_shared<sonaro::model_t>();
    ASSERT_EQ(model_->load(path, true, "config.json"), 0) << config;
  }
  // Binds pipeline `name` of the loaded model through the legacy table;
  // what init throws passes through.
  int bind(const std::string& name = "p") {
    pipeline_ = std::make_shared<sonaro::pipeline_t>(model_);
    return pipeline_->bind({name, "base", "base"}, "", sonaro::BIND_SET_MODEL, "");
  }
  template <class T>
  std::shared_ptr<T> member(const std::string& name) {
    auto p = std::dynamic_pointer_cast<T>(pipeline_->find_proc(name));
    EXPECT_TRUE(p) << name;
    return p;
  }
  // A processor of class T made from the model and initialised under
  // "processors/<name>/" for pipeline "p".
  template <class T>
  std::shared_ptr<T> make(const std::string& name) {
    auto p = std::make_shared<T>(model_);
    EXPECT_TRUE(p->init("processors/" + name + "/", {"p", "base", "base"}));
    EXPECT_EQ(p->reset(), 0);
    return p;
  }

  std::shared_ptr<sonaro::model_t> model_;
  std::shared_ptr<sonaro::pipeline_t> pipeline_;
};

}  // namespace sorvik0_test
