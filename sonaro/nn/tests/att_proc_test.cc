// The "att" processor: binding its network chain through a model archive,
// the component check that refuses a pipeline when a network is missing, the
// order in which unloading drops the networks, and batching whole messages
// through the bound network. Every network is one linear layer with fixed
// weights; the encoder's, y = (x0 + 2 x1 + 0.5, 3 x0 + 4 x1 - 1), differs
// from all the others, whose outputs are worked out by hand below.

#include <gtest/gtest.h>

#include <set>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/nn/att_proc.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_registration.h"
#include "sonaro/nn/tests/nn_proc_test_support.h"

namespace sonaro {
namespace {

using nn_test::feat_source_t;
using nn_test::rows_t;
using nn_test::stand_in_net_t;

// Shared by the binds and direct calls of this test. With these names the network "enc" becomes
// the component "base_enc", the form kChain lists.
const rec_params_t kAttProcNames{"pipeline", "base", "base"};

// Names of the "dnet" components destroyed while a recording creator is
// registered, in order.
std::vector<std::string>& destroyed() {
  // One list serves the whole test program, so a test has to clear it before the part it measures.
  static std::vector<std::string> names;
  return names;
}

// Records the moment a network is really released, that is when its last shared pointer goes, and
// not merely the call that removes it from the model. Everything else is left to dnet_cache_t.
class recorded_cache_t : public dnet_cache_t {
 public:
  using dnet_cache_t::dnet_cache_t;
  // The body runs before the base class is destroyed, so `name` can still be read here.
  ~recorded_cache_t() override { destroyed().push_back(name); }
};

std::shared_ptr<model_component_t> make_recorded_cache(const std::string& name, const std::string& path,
                                                       std::shared_ptr<config_base_t> config,
                                                       std::shared_ptr<component_extra_params_t> params) {
  // The cast answers null when `params` is null or of another type, and the cache is then built
  // with null parameters.
  return std::make_shared<recorded_cache_t>(name, path, std::move(config),
                                            std::dynamic_pointer_cast<dnet_extra_params_t>(params));
}

// The position matters: index 2 is the optional dec0, and BindsEveryNetworkOfTheChain walks its
// slots in this same order.
const std::vector<std::string> kChain = {"base_enc", "base_att", "base_dec0", "base_dec", "base_dec_lin"};

class AttProcTest : public nn_test::proc_test_t {
 protected:
  void TearDown() override {
    // The creator registry is static and outlives the test, so without this a later test would go
    // on building recorded_cache_t objects.
    register_nn_components();  // a test replaces the "dnet" creator
    proc_test_t::TearDown();
  }

  // A model whose pipeline is a 2-column source and the processor "att"
  // naming the five networks of the archive (dec0 only when `with_dec0`).
  std::shared_ptr<model_t> model_with(bool with_dec0, const std::string& att_name = "att") {
    // The archive below holds the same five descriptions whatever the arguments are. `with_dec0`
    // only decides whether the configuration names dec0, and another `att_name` makes it name a
    // network that the archive lacks.
    const std::string names = R"("enc_name": "enc", "att_name": ")" + att_name +
                              R"(", "dec_name": "dec", "dec_lin_name": "dec_lin")" +
                              (with_dec0 ? R"(, "dec0_name": "dec0")" : "");
    return load_model({{"config.json", R"({"pipeline": {"src": {"type": "feat_source"}, "att": {"type": "att"}},
             "processors": {"src": {"size": 2}, "att": {)" + names + "}}}"},
         {"enc.numpy", nn_test::linear_description({{1, 2}, {3, 4}}, {0.5f, -1})},
         {"att.numpy", nn_test::linear_description({{1, 0}, {0, 1}}, {0, 0})},
         {"dec0.numpy", nn_test::linear_description({{0, 1}, {1, 0}}, {0, 0})},
         {"dec.numpy", nn_test::linear_description({{2, 0}, {0, 2}}, {0, 0})},
         {"dec_lin.numpy", nn_test::linear_description({{1, 1}, {1, 1}}, {0, 0})}});
  }

  static void preload(std::shared_ptr<model_t> model) {
    // This pipeline ends with the function, but the components it loaded stay in the model, where
    // bound() finds them afterwards.
    pipeline_t preload(model);
    EXPECT_EQ(preload.bind(kAttProcNames, "", BIND_PRELOAD, ""), 0);
  }

  static std::shared_ptr<pipeline_t> bound(std::shared_ptr<model_t> model) {
    auto pipe = std::make_shared<pipeline_t>(model);
    // Binding only looks up components the model already holds, so preload() has to come first;
    // otherwise the answer is -5 instead of 0.
    EXPECT_EQ(pipe->bind(kAttProcNames, "", BIND_SET_MODEL, ""), 0);
    return pipe;
  }

  static std::shared_ptr<att_proc_t> att_of(const pipeline_t& pipe) {
    // The source is entry 0 and the processor entry 1. Any other count, or another type in entry
    // 1, gives null, so callers assert the result before using it.
    return pipe.procs.size() == 2 ? std::dynamic_pointer_cast<att_proc_t>(pipe.procs[1].second) : nullptr;
  }

  std::shared_ptr<att_proc_t> initialised() {
    // The processor stands alone here: its settings are read, but it has no source in front of it
    // and no network bound. Tests that need a network assign `net` themselves.
    auto proc = std::make_shared<att_proc_t>(model_with(false));
    EXPECT_TRUE(proc->init("processors/att/", kAttProcNames));
    return proc;
  }

  testing::scoped_test_procs_t procs_;
};

TEST_F(AttProcTest, BindsEveryNetworkOfTheChain) {
  for (bool with_dec0 : {false, true}) {
    SCOPED_TRACE(with_dec0 ? "with dec0" : "without dec0");
    auto model = model_with(with_dec0);
    preload(model);
    for (const std::string& name : kChain) {
      // dec0.numpy is in the archive in both rounds, so its component must be absent when the
      // configuration does not name it, not because the data is missing.
      EXPECT_EQ(model->has_component("dnet", name), with_dec0 || name != "base_dec0") << name;
    }
    auto pipe = bound(model);
    auto proc = att_of(*pipe);
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->prefix, "processors/att/");
    EXPECT_EQ(proc->dec_mode, with_dec0 ? 1 : 0);
    // Listed in the order of kChain, so that one index serves both the slot and its expected
    // component name.
    const std::vector<const att_proc_t::slot_t*> slots = {&proc->enc, &proc->att, &proc->dec0, &proc->dec,
                                                          &proc->dec_lin};
    for (size_t i = 0; i < slots.size(); ++i) {
      // Only slot 2, dec0, may be left out; it then keeps an empty component name and a null
      // network.
      const bool part = with_dec0 || i != 2;
      EXPECT_EQ(slots[i]->component_name, part ? kChain[i] : "") << i;
      EXPECT_EQ(slots[i]->net != nullptr, part) << i;
    }
    // The processor's own network is the encoder's object itself, not a second instance, which is
    // why the output further down is the encoder's.
    EXPECT_EQ(proc->net, proc->enc.net);
    EXPECT_EQ(proc->describe(), "att(base_enc:2)");
    EXPECT_EQ(proc->input_size(), -1);
    EXPECT_EQ(proc->output_size(), 2);
    EXPECT_FLOAT_EQ(proc->frame_shift(), 0.01f);
    EXPECT_TRUE(pipe->check_model(kAttProcNames));

    // The encoder runs over the whole message; flags and start_frame stay.
    auto source = std::dynamic_pointer_cast<feat_source_t>(pipe->procs[0].second);
    source->add(MSG_FINAL, {{1, 0}, {0, 1}, {2, -1}}, 7);
    auto out = std::dynamic_pointer_cast<feat_msg_t>(pipe->pull());
    ASSERT_TRUE(out);
    // By the encoder's formula {1, 0} gives 1 + 0 + 0.5 = 1.5 and 3 + 0 - 1 = 2, and {2, -1} gives
    // 2 - 2 + 0.5 = 0.5 and 6 - 4 - 1 = 1. These values are exact in float, so plain equality will
    // do.
    EXPECT_EQ(out->rows, (rows_t{{1.5f, 2}, {2.5f, 3}, {0.5f, 1}}));
    EXPECT_EQ(out->flags, MSG_FINAL);
    EXPECT_EQ(out->start_frame, 7);
  }
}

TEST_F(AttProcTest, MissingNetworkRefusesThePipeline) {
  struct case_t {
    bool with_dec0;
    std::string removed;
    bool usable;
  };
  const std::vector<case_t> cases = {
      {false, "base_enc", false}, {false, "base_att", false},    {false, "base_dec", false},
      {false, "base_dec_lin", false}, {true, "base_dec0", false}, {true, "base_dec_lin", false},
      {false, "base_dec0", true},  // not named: not needed
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.removed + (c.with_dec0 ? " with dec0" : ""));
    // A fresh recorder for each case keeps an error logged in an earlier case from counting in
    // this one.
    nn_test::scoped_log_t log(LOG_ERROR);
    auto model = model_with(c.with_dec0);
    preload(model);
    auto pipe = bound(model);
    // The check has to pass while the chain is complete, so that a refusal after the removal can
    // only come from the removed network.
    ASSERT_TRUE(pipe->check_model(kAttProcNames));
    model->remove_component("dnet", c.removed);
    // The pipeline was bound before the removal and is refused all the same: the check asks the
    // model for its components and does not rely on what was bound earlier.
    EXPECT_EQ(pipe->check_model(kAttProcNames), c.usable);
    EXPECT_EQ(log.recorder->has(LOG_ERROR, "PIPELINE check component fail. proc:'att'."), !c.usable);
    pipeline_t again(model);
    EXPECT_EQ(again.bind(kAttProcNames, "", BIND_SET_MODEL, ""), c.usable ? 0 : -5);
    if (!c.usable) {
      auto proc = att_of(again);
      ASSERT_TRUE(proc);
      // A failed bind leaves nothing half bound. Even when only base_dec_lin is gone and the
      // encoder is still in the model, the encoder's slot stays empty.
      EXPECT_FALSE(proc->net);
      EXPECT_FALSE(proc->enc.net);
    }
  }
  // A network the archive lacks fails preloading; nothing binds then.
  auto model = model_with(false, "missing");
  pipeline_t preload(model);
  EXPECT_EQ(preload.bind(kAttProcNames, "", BIND_PRELOAD, ""), -5);
  auto proc = std::make_shared<att_proc_t>(model);
  // Reading the settings succeeds without the networks; their absence shows only in check_model()
  // and set_model().
  EXPECT_TRUE(proc->init("processors/att/", kAttProcNames));
  EXPECT_FALSE(proc->check_model(kAttProcNames));
  EXPECT_FALSE(proc->set_model(kAttProcNames));
}

TEST_F(AttProcTest, UnloadDropsTheDecoderSideFirst) {
  struct case_t {
    bool with_dec0;
    std::vector<std::string> order;
  };
  const std::vector<case_t> cases = {
      {true, {"base_dec0", "base_dec", "base_dec_lin", "base_att", "base_enc"}},
      {false, {"base_dec", "base_dec_lin", "base_att", "base_enc"}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.with_dec0 ? "with dec0" : "without dec0");
    // Has to come before the model is made and preloaded, because the creator registered at that
    // time decides which class its components get.
    component_factory_t::register_creator("dnet", make_recorded_cache);
    auto model = model_with(c.with_dec0);
    preload(model);
    destroyed().clear();
    // No bound pipeline exists in this test, so the model is the last holder of each network and
    // removing a component destroys it at once. A processor still holding one would delay its
    // entry in the list.
    pipeline_t unload(model);
    EXPECT_EQ(unload.bind(kAttProcNames, "", BIND_UNLOAD, ""), 0);
    EXPECT_EQ(destroyed(), c.order);
    for (const std::string& name : kChain) EXPECT_FALSE(model->has_component("dnet", name)) << name;
    // Nothing left to remove still answers true.
    auto proc = std::make_shared<att_proc_t>(model);
    EXPECT_TRUE(proc->init("processors/att/", kAttProcNames));
    EXPECT_TRUE(proc->unload_model(kAttProcNames));
    destroyed().clear();
  }
}

// Rows {i} for i < count, empty at the positions in `empty`.
rows_t numbered(int count, const std::set<int>& empty = {}) {
  // Rows start out without values and those at the positions in `empty` stay so: numbered(4, {0,
  // 2}) gives {}, {1}, {}, {3}.
  rows_t rows(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    if (!empty.count(i)) rows[static_cast<size_t>(i)] = {static_cast<float>(i)};
  return rows;
}

TEST_F(AttProcTest, EveryBatchReachesTheOutput) {
  struct case_t {
    const char* what;
    rows_t rows;
    std::vector<int> batches;
  };
  // A batch holds at most 50000 rows, counted after the empty ones are dropped. 50001 rows need a
  // second batch of one, while 100001 rows with one empty make exactly two full batches and no
  // empty third.
  const std::vector<case_t> cases = {
      {"whole message", numbered(4), {4}},
      {"empty rows skipped", numbered(4, {0, 2}), {2}},
      {"only empty rows", numbered(3, {0, 1, 2}), {}},
      {"no rows", {}, {}},
      {"50000 rows", numbered(50000), {50000}},
      {"50001 rows", numbered(50001), {50000, 1}},
      {"100000 rows and an empty one", numbered(100001, {7}), {50000, 50000}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    auto proc = initialised();
    auto net = std::make_shared<stand_in_net_t>();
    // Replaces the processor's network directly; the slots of the chain stay unbound, and
    // process() does not need them.
    proc->net = net;
    // The configuration without dec0 would leave dec_mode at 0. The values 1 and 0.25 differ from
    // that and must reach the network as extra_int and extra_float; 0.25 is exact in float.
    proc->dec_mode = 1;
    proc->att_scale = 0.25f;
    auto in = std::make_shared<feat_msg_t>(MSG_DATA | MSG_NO_RESULT, c.rows);
    in->start_frame = 33;
    auto out = std::dynamic_pointer_cast<feat_msg_t>(proc->process(in));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->flags, MSG_DATA | MSG_NO_RESULT);
    // Holds for the cases without output rows too: the answer is still a message with the flags
    // and start frame of its input.
    EXPECT_EQ(out->start_frame, 33);
    rows_t expected;
    for (const auto& row : c.rows)
      if (!row.empty()) expected.push_back({row[0] + 100});
    // Compared inside EXPECT_TRUE so that a failure prints two row counts and not up to 100000
    // rows.
    EXPECT_TRUE(out->rows == expected) << out->rows.size() << " rows for " << expected.size();
    std::vector<int> batches;
    for (const auto& call : net->calls) {
      batches.push_back(call.rows);
      EXPECT_EQ(call.opts.extra_int, 1);
      EXPECT_EQ(call.opts.extra_float, 0.25f);
      EXPECT_EQ(call.opts.as_rows, 1);
      EXPECT_EQ(call.opts.final, 0);
      EXPECT_EQ(call.opts.commit_frames, 0);
      EXPECT_FALSE(call.opts.append_input);
    }
    // An empty list means the network was not called at all, as for a message with only empty
    // rows.
    EXPECT_EQ(batches, c.batches);
  }
}

TEST_F(AttProcTest, UnboundProcessor) {
  auto proc = initialised();
  EXPECT_EQ(proc->input_size(), -1);
  EXPECT_EQ(proc->reset(), 0);
  EXPECT_EQ(proc->describe(), "att(base_enc:0)");  // no source: output size 0
  EXPECT_FALSE(proc->check_model(kAttProcNames));
  try {
    // The row has values, so the missing network matters here; the next message has none and is
    // answered without one.
    proc->process(std::make_shared<feat_msg_t>(MSG_DATA, rows_t{{1, 2}}));
    ADD_FAILURE() << "no exception";
  } catch (const incorrect_use_exception& e) {
    EXPECT_STREQ(e.what(), "att_proc_t::process(..) - network is not bound");
  }
  auto empty = std::dynamic_pointer_cast<feat_msg_t>(proc->process(std::make_shared<feat_msg_t>(MSG_END, rows_t{{}})));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->rows.empty());
  EXPECT_THROW(proc->process(std::make_shared<feat16_msg_t>(MSG_DATA)), incorrect_use_exception);
}

TEST_F(AttProcTest, ResetResetsTheNetwork) {
  auto proc = initialised();
  auto net = std::make_shared<stand_in_net_t>();
  proc->net = net;
  EXPECT_EQ(proc->reset(), 0);
  // Exactly one reset arrives for one call; UnboundProcessor covers the same call without a
  // network, which also answers 0.
  EXPECT_EQ(net->resets, 1);
}

}  // namespace
}  // namespace sonaro
