// The committed recognition model's network against PyTorch: the archive's
// description, run by the engine over normalised feature rows of held-out
// utterances, gives the log-probabilities that the trained PyTorch model gave
// for the same rows (tests/data/numbers_refs, written by
// tools/asr_model/make_archive.py from export.py's references). Each
// utterance is also run in blocks as a stream would push it: the network is
// forward-only, so the blocks must give the same rows as one final pass.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/model_component.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/nn/tests/nn_test_support.h"

namespace sonaro {
namespace {

const std::string kArchive = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc";
const std::string kRefs = std::string(SONARO_TEST_DATA_DIR) + "/numbers_refs/";

std::vector<std::vector<float>> read_rows(const std::string& name) {
  return nn_test::read_rows("numbers_refs/" + name).data;
}

std::vector<std::string> reference_ids() {
  std::vector<std::string> ids;
  std::ifstream in(kRefs + "ids.txt");
  for (std::string id; std::getline(in, id);) {
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

class ModelReference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    component_ = new std::shared_ptr<dnet_cache_t>(std::make_shared<dnet_cache_t>(
        "base_am", kArchive, nullptr, std::make_shared<dnet_extra_params_t>("am")));
  }
  static void TearDownTestSuite() {
    delete component_;
    component_ = nullptr;
  }

  static std::shared_ptr<dnet_base_t> network() {
    std::shared_ptr<dnet_base_t> net;
    make_dnet(net, 0);
    EXPECT_TRUE(net->set_model(*component_));
    net->reset();  // a fresh clone has no left padding to come until reset, as a recogniser does per task
    return net;
  }

  static std::vector<std::vector<float>> run(dnet_base_t& net, std::vector<std::vector<float>> rows,
                                             bool final) {
    float_matrix_t in;
    in.data = std::move(rows);
    return nn_test::run(net, in, final ? 1 : 0).data;
  }

  static void expect_near(const std::vector<std::vector<float>>& got,
                          const std::vector<std::vector<float>>& want, float tolerance,
                          const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    float worst = 0.0f;
    size_t worst_row = 0;
    for (size_t r = 0; r < want.size(); ++r) {
      ASSERT_EQ(got[r].size(), want[r].size()) << what << " row " << r;
      for (size_t c = 0; c < want[r].size(); ++c) {
        const float d = std::fabs(got[r][c] - want[r][c]);
        if (d > worst) {
          worst = d;
          worst_row = r;
        }
      }
    }
    EXPECT_LE(worst, tolerance) << what << ", worst at row " << worst_row << " of " << want.size();
  }

 private:
  static std::shared_ptr<dnet_cache_t>* component_;
};

std::shared_ptr<dnet_cache_t>* ModelReference::component_ = nullptr;

TEST_F(ModelReference, OneFinalPassGivesThePyTorchLogProbabilities) {
  const auto ids = reference_ids();
  ASSERT_GE(ids.size(), 2u);
  for (const std::string& id : ids) {
    const auto net = network();
    expect_near(run(*net, read_rows(id + ".cms.npy"), true), read_rows(id + ".logp.npy"),
                1e-4f, id);
  }
}

// Blocks of 10 rows (0.1 s of audio), 7 rows (cutting across the stride of
// 3) and 100 rows (1 s), the last block final.
TEST_F(ModelReference, BlocksOfAStreamGiveWhatOneFinalPassGives) {
  for (const std::string& id : reference_ids()) {
    const auto rows = read_rows(id + ".cms.npy");
    const auto want = read_rows(id + ".logp.npy");
    for (size_t block : {10u, 7u, 100u}) {
      const auto net = network();
      std::vector<std::vector<float>> got;
      for (size_t at = 0; at < rows.size(); at += block) {
        const size_t end = std::min(rows.size(), at + block);
        const auto out = run(*net, {rows.begin() + at, rows.begin() + end}, end == rows.size());
        got.insert(got.end(), out.begin(), out.end());
      }
      expect_near(got, want, 1e-4f, id + " in blocks of " + std::to_string(block));
    }
  }
}

}  // namespace
}  // namespace sonaro
