// The "sqz" processor: which frames it keeps for given network outputs (the
// similarity of neighbouring frames against "sqz_th", combined over "win"
// neighbours), its settings, binding through a model archive, and the
// network answers it refuses. The network is one linear layer with fixed
// weights, y = (2 x0, x1 / 2); each case names the network output rows and
// the test feeds the input rows that produce them. Similarities are set
// through p = 1 / (1 + exp(-s)), s = ln(p / (1 - p)).

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/nn/sqz_proc.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"

namespace sonaro {
namespace {

using nn_test::feat_source_t;
using nn_test::rows_t;
using nn_test::stand_in_net_t;

const rec_params_t kSqzProcNames{"pipeline", "base", "base"};

// Network outputs (one value each, second value 0) whose dot product with
// the previous row is ln(p / (1 - p)) for p[0], p[1], ... (rows 1, 2, ...).
rows_t outputs_for(const std::vector<double>& p) {
  rows_t out = {{1.0f, 0.0f}};
  for (double q : p) out.push_back({static_cast<float>(std::log(q / (1.0 - q)) / out.back()[0]), 0.0f});
  return out;
}

// The input rows for which the layer answers `outputs`.
rows_t inputs_for(const rows_t& outputs) {
  rows_t in;
  for (const auto& y : outputs) in.push_back({y[0] / 2.0f, y[1] * 2.0f});
  return in;
}

rows_t pick(const rows_t& rows, const std::vector<int>& kept) {
  rows_t out;
  for (int k : kept) out.push_back(rows[static_cast<size_t>(k)]);
  return out;
}

class SqzProcTest : public nn_test::proc_test_t {
 protected:
  // A model whose pipeline is a 2-column source and the processor "sqz"
  // with `settings`; its archive holds the network "lin".
  std::shared_ptr<model_t> model_with(const std::string& settings) {
    return load_model({{"config.json", R"({"pipeline": {"src": {"type": "feat_source"}, "sqz": {"type": "sqz"}},
             "processors": {"src": {"size": 2}, "sqz": {)" + settings + "}}}"},
         {"lin.numpy", nn_test::linear_description({{2, 0}, {0, 0.5f}}, {0, 0})}});
  }

  // The bound processor of `model`'s pipeline (preloaded first).
  std::shared_ptr<sqz_proc_t> bound(std::shared_ptr<model_t> model) {
    pipeline_t preload(model);
    EXPECT_EQ(preload.bind(kSqzProcNames, "", BIND_PRELOAD, ""), 0);
    pipe_ = std::make_shared<pipeline_t>(model);
    EXPECT_EQ(pipe_->bind(kSqzProcNames, "", BIND_SET_MODEL, ""), 0);
    return pipe_->procs.size() == 2 ? std::dynamic_pointer_cast<sqz_proc_t>(pipe_->procs[1].second) : nullptr;
  }

  // An unbound processor of the pipeline after init.
  std::shared_ptr<sqz_proc_t> initialised(const std::string& settings) {
    auto proc = std::make_shared<sqz_proc_t>(model_with(settings));
    EXPECT_TRUE(proc->init("processors/sqz/", kSqzProcNames));
    return proc;
  }

  static std::shared_ptr<feat_msg_t> feed(sqz_proc_t& proc, int flags, rows_t rows, int start_frame) {
    auto m = std::make_shared<feat_msg_t>(flags, std::move(rows));
    m->start_frame = start_frame;
    auto out = std::dynamic_pointer_cast<feat_msg_t>(proc.process(m));
    EXPECT_TRUE(out);
    EXPECT_NE(out, m);
    return out;
  }

  testing::scoped_test_procs_t procs_;
  std::shared_ptr<pipeline_t> pipe_;
};

TEST_F(SqzProcTest, KeepsTheFramesThatDiffer) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Marks for p = 0.9, 0.2, 0.95 at 0.5: 1 (first row), 0, 1, 0.
  const rows_t example = outputs_for({0.9, 0.2, 0.95});
  // Marks 1 0 0 0 0 0 1 0.
  const rows_t sparse = outputs_for({0.9, 0.9, 0.9, 0.9, 0.9, 0.1, 0.9});
  // Marks 1 0 0 0 0 0 0 1: the window is clamped at the last row.
  const rows_t late = outputs_for({0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.1});
  // Orthogonal neighbours: s = 0, p = 0.5, 1 - p = 0.5 exactly.
  const rows_t orthogonal = {{1, 0}, {0, 1}, {1, 0}};
  // A NaN output and the row after it are not marked; s(3) = -1 is.
  const rows_t with_nan = {{1, 0}, {nan, 0}, {1, 0}, {-1, 0}};
  struct case_t {
    const char* what;
    rows_t outputs;
    const char* sqz_th;
    int win;
    std::vector<int> kept;
  };
  const std::vector<case_t> cases = {
      {"example, win 1", example, "0.5", 1, {0, 2}},
      {"example, win 3", example, "0.5", 3, {0, 1, 2, 3}},
      {"example, win 5", example, "0.5", 5, {0, 1, 2, 3}},
      {"sparse, win 1", sparse, "0.5", 1, {0, 6}},
      {"sparse, win 3", sparse, "0.5", 3, {0, 1, 5, 6, 7}},
      {"sparse, win 5", sparse, "0.5", 5, {0, 1, 2, 4, 5, 6, 7}},
      {"late, win 3", late, "0.5", 3, {0, 1, 6, 7}},
      {"late, win 5", late, "0.5", 5, {0, 1, 2, 5, 6, 7}},
      {"one row", {{-3, 4}}, "0.99", 5, {0}},
      {"1 - p equal to sqz_th", orthogonal, "0.5", 1, {0, 1, 2}},
      {"1 - p just below sqz_th", orthogonal, "0.50000006", 1, {0}},
      {"lower threshold", example, "0.04", 1, {0, 1, 2, 3}},
      {"NaN", with_nan, "0.5", 1, {0, 3}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto proc = bound(model_with(R"("name": "lin", "sqz_th": ")" + std::string(c.sqz_th) +
                                 R"(", "win": )" + std::to_string(c.win)));
    ASSERT_TRUE(proc);
    const rows_t in = inputs_for(c.outputs);
    auto out = feed(*proc, MSG_END, in, 17);
    // The kept rows are the input rows themselves; NaN equals NaN here.
    ASSERT_EQ(out->rows.size(), c.kept.size());
    const rows_t expected = pick(in, c.kept);
    for (size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ(out->rows[r].size(), 2u);
      for (size_t j = 0; j < 2; ++j) {
        EXPECT_TRUE(out->rows[r][j] == expected[r][j] || (std::isnan(out->rows[r][j]) && std::isnan(expected[r][j])))
            << "row " << r;
      }
    }
    EXPECT_EQ(out->flags, MSG_END);
    EXPECT_EQ(out->start_frame, 17);
  }
}

TEST_F(SqzProcTest, PassesThroughWithoutTheNetwork) {
  struct case_t {
    const char* what;
    int win;
    rows_t rows;
  };
  const std::vector<case_t> cases = {
      {"win 0", 0, {{1, 2}, {1, 2}, {3, 4}}},
      {"win 0, empty", 0, {}},
      {"empty message", 5, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto proc = initialised(R"("win": )" + std::to_string(c.win));
    auto net = std::make_shared<stand_in_net_t>();
    proc->net = net;
    auto out = feed(*proc, MSG_NO_RESULT | MSG_DATA, c.rows, 9);
    EXPECT_EQ(out->rows, c.rows);
    EXPECT_EQ(out->flags, MSG_NO_RESULT | MSG_DATA);
    EXPECT_EQ(out->start_frame, 9);
    EXPECT_TRUE(net->calls.empty());
  }
  // Nor does it need one bound.
  auto unbound = initialised(R"("win": 0)");
  EXPECT_EQ(feed(*unbound, MSG_DATA, {{5, 6}}, 0)->rows, (rows_t{{5, 6}}));
}

TEST_F(SqzProcTest, InitReadsAndChecksTheSettings) {
  auto defaults = initialised("");
  EXPECT_EQ(defaults->num_blk, 5);
  EXPECT_EQ(defaults->sqz_th, 0.5f);
  EXPECT_EQ(defaults->prefix, "processors/sqz/");
  for (int win : {0, 1, 3, 5}) {
    auto proc = initialised(R"("sqz_th": "0.25", "win": )" + std::to_string(win));
    EXPECT_EQ(proc->num_blk, win);
    EXPECT_EQ(proc->sqz_th, 0.25f);
  }
  for (int win : {2, 7, 4, -1, 6}) {
    SCOPED_TRACE(win);
    auto proc = std::make_shared<sqz_proc_t>(model_with(R"("win": )" + std::to_string(win)));
    try {
      proc->init("processors/sqz/", kSqzProcNames);
      ADD_FAILURE() << "no exception";
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), "sqz_proc_t: num_blk must be {0, 1,3,5}");
    }
    EXPECT_EQ(proc->num_blk, 5);
  }
  // The exception leaves the pipeline binding.
  pipeline_t pipe(model_with(R"("name": "lin", "win": 2)"));
  EXPECT_THROW(pipe.bind(kSqzProcNames, "", BIND_SET_MODEL, ""), incorrect_use_exception);
}

TEST_F(SqzProcTest, BindsTheNamedComponent) {
  auto model = model_with(R"("name": "lin")");
  auto proc = bound(model);
  ASSERT_TRUE(proc);
  EXPECT_TRUE(model->has_component("dnet", "base_lin"));
  EXPECT_TRUE(proc->net);
  EXPECT_EQ(proc->component_name, "base_lin");
  EXPECT_EQ(proc->describe(), "sqz(base_lin:2)");
  EXPECT_EQ(proc->input_size(), 2);
  EXPECT_EQ(proc->output_size(), 2);
  EXPECT_FLOAT_EQ(proc->frame_shift(), 0.01f);
  EXPECT_TRUE(proc->check_model(kSqzProcNames));
  EXPECT_TRUE(proc->unload_model(kSqzProcNames));
  EXPECT_FALSE(model->has_component("dnet", "base_lin"));
  EXPECT_FALSE(proc->check_model(kSqzProcNames));
  EXPECT_FALSE(proc->set_model(kSqzProcNames));
}

TEST_F(SqzProcTest, MissingComponentIsRefused) {
  nn_test::scoped_log_t log;
  auto model = model_with(R"("name": "nothing")");
  pipeline_t preload(model);
  EXPECT_EQ(preload.bind(kSqzProcNames, "", BIND_PRELOAD, ""), -5);
  pipeline_t pipe(model);
  EXPECT_EQ(pipe.bind(kSqzProcNames, "", BIND_SET_MODEL, ""), -5);
  EXPECT_FALSE(log.recorder->has(LOG_ERROR, "DNET base_nothing not loaded."));
}

TEST_F(SqzProcTest, UnboundProcessor) {
  auto proc = initialised(R"("win": 3)");
  EXPECT_EQ(proc->input_size(), -1);
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_EQ(proc->describe(), "sqz(:0)");  // no source: output size 0
  EXPECT_THROW(proc->process(std::make_shared<feat_msg_t>(MSG_DATA, rows_t{{1, 2}})), incorrect_use_exception);
  EXPECT_THROW(proc->process(std::make_shared<feat16_msg_t>(MSG_DATA)), incorrect_use_exception);
}

TEST_F(SqzProcTest, RefusesNetworksThatDoNotAnswerRowForRow) {
  struct case_t {
    const char* what;
    rows_t answer;
    const char* message;
  };
  const std::vector<case_t> cases = {
      {"fewer rows", {{1, 0}, {1, 0}}, "sqz_proc_t: the network answered 2 rows for 3"},
      {"no rows", {}, "sqz_proc_t: the network answered 0 rows for 3"},
      {"more rows", {{1, 0}, {1, 0}, {1, 0}, {1, 0}}, "sqz_proc_t: the network answered 4 rows for 3"},
      {"ragged rows", {{1, 0}, {1}, {1, 0}}, "sqz_proc_t: the network answered rows of unequal width"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto proc = initialised(R"("win": 5)");
    auto net = std::make_shared<stand_in_net_t>();
    net->answer = [&](const rows_t&) { return c.answer; };
    proc->net = net;
    try {
      proc->process(std::make_shared<feat_msg_t>(MSG_DATA, rows_t{{1, 2}, {3, 4}, {5, 6}}));
      ADD_FAILURE() << "no exception";
    } catch (const runtime_exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    ASSERT_EQ(net->calls.size(), 1u);
    EXPECT_EQ(net->calls[0].rows, 3);
    EXPECT_EQ(net->calls[0].opts.as_rows, 1);
    EXPECT_EQ(net->calls[0].opts.final, 0);
    EXPECT_EQ(net->calls[0].opts.commit_frames, 0);
  }
}

TEST_F(SqzProcTest, ResetResetsTheNetwork) {
  auto proc = initialised("");
  auto net = std::make_shared<stand_in_net_t>();
  proc->net = net;
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_EQ(net->resets, 1);
}

}  // namespace
}  // namespace sonaro
