/*
 * Drives model_t and pipeline_t with small archives made on the spot, most holding one
 * config.json, and judges them by return codes, log text and the traces left by fake processors.
 * Loading walks the listed pipelines so that their processors load their parts; binding builds a
 * chain to run, with am_pipeline and dec_pipeline entries replaced by processors from the named
 * components. In these tests 0 means success, -2 a name already taken, -5 something missing or
 * unusable, and -11 a model or processor that is too old. Processor factory and log belong to the
 * whole process, so the fixture registers and removes its additions around each test.
 */
#include "sonaro/core/model.h"

#include <gtest/gtest.h>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/pipeline.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/test_procs.h"

namespace sonaro {
namespace {

using testing::make_archive;

// Searches for part of a message, so a test need not spell out whole lines. Lines pile up during a
// test; clear them before checking that something was not logged.
struct model_log_t : internal_log_handler_t {
  std::vector<std::pair<int, std::string>> lines;
  void log(int level, std::string text) override { lines.emplace_back(level, std::move(text)); }
  bool has(const std::string& part) const {
    for (const auto& l : lines)
      if (l.second.find(part) != std::string::npos) return true;
    return false;
  }
};

// A processor that records which binding steps ran and can build a component.
struct loader_proc_t : proc_t {
  using proc_t::proc_t;
  // Static, because the factory makes the processors and the tests never hold them. An entry such
  // as "load:p1:processors/x/:" gives pipeline, prefix and path; the path is empty for the model's
  // own pipelines and names the archive for a loaded component. SetUp empties the list, since it
  // outlives a test.
  static inline std::vector<std::string> calls;
  bool load_model(std::string path, const rec_params_t& names) override {
    calls.push_back("load:" + names.pipeline_name + ":" + prefix + ":" + path);
    return true;
  }
  bool unload_model(const rec_params_t& names) override {
    calls.push_back("unload:" + names.am_model);
    return true;
  }
  bool set_model(const rec_params_t& names) override {
    calls.push_back("set:" + names.am_model + "/" + names.lm_model + ":" + prefix);
    return true;
  }
};

struct dummy_component_t : model_component_t {
  using model_component_t::model_component_t;
  std::string tag() const override { return "DUMMY/" + name; }
  int kind() const override { return 9; }
};

// A processor that builds a "built_kind" component from the archive it loads.
struct builder_proc_t : proc_t {
  using proc_t::proc_t;
  // Building the component also stores it in the model under the am_model name, so a processor
  // that fails later in the same load leaves something to clean up.
  bool load_model(std::string path, const rec_params_t& names) override {
    return model->get_component("built_kind", names.am_model, path, nullptr) != nullptr;
  }
};

class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::make_shared<model_log_t>();
    log_t::instance().set_handler(log_);
    // The types have to be known before a test loads a model, because loading creates processors
    // by their type name.
    proc_factory_t::instance().register_type(
        "loader", [](std::shared_ptr<model_t> m) { return std::make_shared<loader_proc_t>(m); });
    proc_factory_t::instance().register_type(
        "builder", [](std::shared_ptr<model_t> m) { return std::make_shared<builder_proc_t>(m); });
    loader_proc_t::calls.clear();
  }
  void TearDown() override {
    proc_factory_t::instance().unregister_type("loader");
    proc_factory_t::instance().unregister_type("builder");
    log_t::instance().set_handler(nullptr);
  }
  // Writes the configuration into an archive, loads it and checks the code. The model is returned
  // even when the load was expected to fail, so a test can go on with it. EXPECT is used because
  // gtest's ASSERT macros cannot stand in a function that returns a value.
  std::shared_ptr<model_t> load(const std::string& config, int expected, bool preload = true) {
    const std::string path = make_archive("m.zarc", {{"config.json", config}});
    EXPECT_FALSE(path.empty());
    auto m = std::make_shared<model_t>();
    EXPECT_EQ(m->load(path, preload, "config.json"), expected) << config;
    return m;
  }
  std::shared_ptr<model_log_t> log_;
  testing::scoped_test_procs_t procs_;
};

// Without components/base nothing is preloaded: the load succeeds with a warning, and the loader
// processor in the pipeline is not called.
TEST_F(ModelTest, WithoutBaseComponentsLoadsWithWarning) {
  auto m = load(R"({"version": "v.1.0.0", "pipeline": {"a": {"type": "loader"}}})", 0);
  EXPECT_TRUE(log_->has("WARNING. Only base pipelines found at config."));
  EXPECT_TRUE(loader_proc_t::calls.empty());
}

TEST_F(ModelTest, VersionsDecideLegacy) {
  const std::string base = R"("components": {"base": {}}, "pipelines_for_load": "")";
  // A configuration without a version counts as older than v.1.0.0 and is refused. With preloading
  // off the same text loads, so code 0 then says nothing about the model's age.
  load("{" + base + "}", -11);
  EXPECT_TRUE(log_->has("Model version: < v.1.0.0"));
  EXPECT_TRUE(log_->has("DEPRECATED MODEL. Trying to load legacy asr engine..."));
  load("{" + base + "}", 0, false);  // not judged without preloading
  load(R"({"version": "v.0.9.9", )" + base + "}", -11);
  load(R"({"version": "v.1.0.0", )" + base + "}", 0);
  load(R"({"version": "v.2.0.1", )" + base + "}", 0);
  const std::string path = make_archive("bad.zarc", {{"config.json", R"({"version": "1.0.0", )" + base + "}"}});
  auto m = std::make_shared<model_t>();
  // A version without the leading "v." is an error in the configuration, not an old model, and
  // therefore throws instead of returning -11.
  EXPECT_THROW(m->load(path, true, "config.json"), incorrect_use_exception);
}

TEST_F(ModelTest, PreloadsListedAndDefaultPipelineWithTrailingComma) {
  auto m = load(R"({"version": "v.1.0.0", "components": {"base": {}},
      "pipelines_for_load": "p1", "p1": {"mode": "STREAM", "x": {"type": "loader"}}})",
                0);
  // One call alone: "mode" is a setting of the pipeline and is not taken for a processor.
  EXPECT_EQ(loader_proc_t::calls, std::vector<std::string>{"load:p1:processors/x/:"});
  // The list given at the top level ends up under components/base with a comma after the last
  // name, so code that splits it has to cope with an empty last part.
  EXPECT_EQ(m->get_config()->get_string("components/base/pipelines_for_load", ""), "p1,");
}

TEST_F(ModelTest, MissingBasePipelineFailsAndLegacyProcessorRefused) {
  // A listed pipeline that does not exist fails the whole load; it is not skipped.
  load(R"({"version": "v.1.0.0", "components": {"base": {}}, "pipelines_for_load": "nope"})", -5);
  EXPECT_TRUE(log_->has("Base model is not loaded. Check the model's config."));
  // The first processor is fine, but one deprecated type is enough to refuse the model with -11.
  load(R"({"version": "v.1.0.0", "components": {"base": {}}, "pipelines_for_load": "p",
      "p": {"a": {"type": "loader"}, "b": {"type": "fbank"}}})",
       -11);
  EXPECT_TRUE(log_->has("fbank is deprecated."));
  EXPECT_TRUE(log_->has("Can't init model. Some pipeline processors are deprecated."));
}

// The entry's own name picks the section: "am" with type am_pipeline brings in components/base/am,
// and "dec" brings in components/lm1/dec. The prefixes of such processors start with their
// component, so that they read their settings there.
TEST_F(ModelTest, BindSplicesSubPipelinesAndLinksParents) {
  auto m = load(R"({"version": "v.1.0.0", "pipelines_for_load": "",
      "pipeline": {"mode": "STREAM", "src": {"type": "test_source"}, "am": {"type": "am_pipeline"},
                   "dec": {"type": "dec_pipeline"}},
      "components": {"base": {"am": {"feat": {"type": "loader"}}},
                     "lm1": {"dec": {"d": {"type": "test_decoder"}}}}})",
                0);
  pipeline_t pipe(m);
  // The language model is a comma-separated list. lm2 is not in this configuration, and binding
  // still succeeds with the decoder from lm1.
  ASSERT_EQ(pipe.bind({"pipeline", "base", "lm1,lm2"}, "", BIND_SET_MODEL, ""), 0);
  // ASSERT, because the lines below index into the list.
  ASSERT_EQ(pipe.procs.size(), 3u);
  EXPECT_EQ(pipe.procs[0].first, "src");
  EXPECT_EQ(pipe.procs[0].second->parent, nullptr);
  // Parent links run across the seam between the pipeline's own processors and the ones put in
  // from a component.
  EXPECT_EQ(pipe.procs[1].second->parent, pipe.procs[0].second);
  EXPECT_EQ(pipe.procs[1].second->prefix, "components/base/processors/feat/");
  EXPECT_EQ(pipe.procs[2].second->prefix, "components/lm1/processors/d/");
  EXPECT_EQ(pipe.procs[0].second->prefix, "processors/src/");
  EXPECT_TRUE(log_->has("Bind pipeline/AM/LM: pipeline/base/lm1,lm2"));
}

TEST_F(ModelTest, BindCases) {
  auto m = load(R"({"version": "v.1.0.0", "pipelines_for_load": "",
      "only_mode": {"mode": "FILE"},
      "train_x": {"a": {"type": "null"}},
      "legacy": {"a": {"type": "null"}, "b": {"type": "mfcc"}, "c": {"type": "null"}},
      "unknown": {"a": {"type": "nonsense"}},
      "dup": {"a": {"type": "null"}, "sub": {"type": "am_pipeline"}},
      "components": {"base": {"sub": {"a": {"type": "null"}}}}})",
                0);
  pipeline_t pipe(m);
  // A pipeline with settings but no processors binds with code 0, so an empty chain shows itself
  // when pull throws.
  EXPECT_EQ(pipe.bind({"only_mode", "base", "base"}, "", BIND_SET_MODEL, ""), 0);
  EXPECT_TRUE(pipe.procs.empty());
  EXPECT_THROW(pipe.pull(), incorrect_use_exception);

  // Cleared first, because the earlier binds in this test may have left the very line that must be
  // absent now.
  log_->lines.clear();
  EXPECT_EQ(pipe.bind({"train_x", "base", "base"}, "", BIND_SET_MODEL, ""), 0);
  EXPECT_FALSE(log_->has("Bind pipeline"));
  EXPECT_EQ(pipe.describe(), "null(0):");

  EXPECT_EQ(pipe.bind({"legacy", "base", "base"}, "", BIND_SET_MODEL, ""), -11);
  EXPECT_TRUE(log_->has("mfcc is deprecated."));
  // The walk stops at "b", so "c" is not created. A refusal for a deprecated type thus does not
  // leave an empty chain.
  EXPECT_EQ(pipe.procs.size(), 1u);  // the processor before it stays

  EXPECT_EQ(pipe.bind({"unknown", "base", "base"}, "", BIND_SET_MODEL, ""), -5);
  EXPECT_TRUE(log_->has("Unrecognized pipeline's proc. name: a type:nonsense"));

  // A name that is not one of the model's pipelines is named with those
  // there are, also one that is a path or a setting of the configuration.
  for (const char* name : {"missing", "", "version", "components", "components/base/sub", "pipelines_for_load"}) {
    // Each round needs a fresh log: the messages differ only in the name, and an old one must not
    // satisfy the check.
    log_->lines.clear();
    EXPECT_EQ(pipe.bind({name, "base", "base"}, "", BIND_SET_MODEL, ""), -5) << name;
    EXPECT_TRUE(log_->has(std::string("The model has no pipeline '") + name +
                          "' (\"pipeline_name\"); its pipelines are 'only_mode', 'train_x', 'legacy', 'unknown', 'dup'"))
        << name;
    // A name that is not found also discards the processors of earlier binds, so the object cannot
    // go on running the previous pipeline.
    EXPECT_TRUE(pipe.procs.empty()) << name;
  }

  // A spliced name repeating a main one is refused instead of mislinking.
  EXPECT_EQ(pipe.bind({"dup", "base", "base"}, "", BIND_SET_MODEL, ""), -5);
  EXPECT_TRUE(log_->has("names the processor 'a' twice"));
}

// Stands for a decoder: it works only on what a parent gives it.
struct parented_proc_t : proc_t {
  using proc_t::proc_t;
  bool needs_parent() const override { return true; }
};

// A pipeline bound to run must not begin with a processor that needs a
// parent: it would be handed no message. Loading only walks it.
TEST_F(ModelTest, PipelineBeginningWithAProcessorThatNeedsAParentIsRefusedWhenBoundToRun) {
  proc_factory_t::instance().register_type(
      "parented", [](std::shared_ptr<model_t> m) { return std::make_shared<parented_proc_t>(m); });
  auto m = load(R"({"version": "v.1.0.0", "pipelines_for_load": "",
      "no_am": {"mode": "STREAM", "dec": {"type": "dec_pipeline"}},
      "parented_first": {"p": {"type": "parented"}, "src": {"type": "test_source"}},
      "source_first": {"s": {"type": "test_source"}, "p": {"type": "parented"}},
      "components": {"base": {}, "lm": {"dec": {"d": {"type": "parented"}, "x": {"type": "test_decoder"}}}}})",
                0);
  struct case_t {
    const char* pipeline;
    int code;
    const char* error;  // "" when bound
  };
  // The check looks at the chain after sub-pipelines are put in. In "no_am" the error therefore
  // names 'd', the first processor from the language component, and not the entry "dec".
  const case_t cases[] = {
      {"no_am", -5, "PIPELINE 'no_am' has no source: its first processor 'd' (type 'parented') needs one before it"},
      {"parented_first", -5,
       "PIPELINE 'parented_first' has no source: its first processor 'p' (type 'parented') needs one before it"},
      {"source_first", 0, ""},
  };
  for (const case_t& c : cases) {
    log_->lines.clear();
    // A new object per case, so the empty list below is the result of this bind and not of one
    // before.
    pipeline_t pipe(m);
    EXPECT_EQ(pipe.bind({c.pipeline, "base", "lm"}, "", BIND_SET_MODEL, ""), c.code) << c.pipeline;
    if (c.code == 0) {
      EXPECT_FALSE(log_->has("has no source")) << c.pipeline;
      continue;
    }
    EXPECT_TRUE(pipe.procs.empty()) << c.pipeline;
    int errors = 0;
    // The comparison adds one for each message at error level. Exactly one is wanted, so that a
    // refused pipeline is reported with its cause and without follow-up errors.
    for (const auto& [level, text] : log_->lines) errors += level == LOG_ERROR;
    EXPECT_EQ(errors, 1) << c.pipeline;
    EXPECT_TRUE(log_->has(c.error)) << c.pipeline;
  }
  // Walking the pipeline for loading does not run it: no refusal there.
  pipeline_t walked(m);
  EXPECT_EQ(walked.bind({"parented_first", "base", "lm"}, "", BIND_PRELOAD, ""), 0);
  // Registered for this test alone and not removed by TearDown. The checks above are EXPECTs, so a
  // failed one still lets the test reach this line.
  proc_factory_t::instance().unregister_type("parented");
}

TEST_F(ModelTest, ComponentsAreBuiltOnceAliasedAndRemoved) {
  int built = 0;
  component_factory_t::register_creator(
      "test_kind", [&built](const std::string& name, const std::string& path, std::shared_ptr<config_base_t> c,
                            std::shared_ptr<component_extra_params_t> p) -> std::shared_ptr<model_component_t> {
        // A creator reports failure by throwing. get_component turns that into a null result and a
        // log line, and stores nothing under the name.
        if (name == "missing") throw model_not_found_exception("gone");
        ++built;
        return std::make_shared<dummy_component_t>(name, path, c, p);
      });
  auto m = load(R"({"version": "v.1.0.0"})", 0);
  auto a = m->get_component("test_kind", "x", "", nullptr);
  ASSERT_TRUE(a);
  // An empty path means the component comes from the model's own archive.
  EXPECT_EQ(a->path, m->get_path());
  // The second request gives the same object without calling the creator again, which the counter
  // confirms.
  EXPECT_EQ(m->get_component("test_kind", "x", "", nullptr), a);
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(m->has_component("test_kind", "x"));
  // An alias is a second name for the same object, not a copy. A name already in use gives -2, and
  // a source that does not exist gives -5.
  EXPECT_EQ(m->alias_component("test_kind", "x", "y"), 0);
  EXPECT_EQ(m->get_component("test_kind", "y", "", nullptr), a);
  EXPECT_EQ(m->alias_component("test_kind", "x", "y"), -2);
  EXPECT_EQ(m->alias_component("test_kind", "nothing", "z"), -5);
  EXPECT_TRUE(m->remove_component("test_kind", "y"));
  // Removing a name that is already gone still returns true, so the result does not tell whether
  // anything was there.
  EXPECT_TRUE(m->remove_component("test_kind", "y"));
  EXPECT_FALSE(m->has_component("test_kind", "y"));

  log_->lines.clear();
  // An unknown component type gives null without a message, unlike a creator that fails; the
  // caller has to report it.
  EXPECT_EQ(m->get_component("no_such_type", "x", "", nullptr), nullptr);
  EXPECT_TRUE(log_->lines.empty());
  EXPECT_EQ(m->get_component("test_kind", "missing", "", nullptr), nullptr);
  EXPECT_TRUE(log_->has("Couldn't produce component for type/name/path: test_kind/missing/"));
  EXPECT_FALSE(m->has_component("test_kind", "missing"));

  // After release the model has neither configuration nor components, and asking for the
  // configuration throws rather than giving null.
  m->release();
  EXPECT_THROW(m->get_config(), incorrect_use_exception);
  EXPECT_FALSE(m->has_component("test_kind", "x"));
}

TEST_F(ModelTest, LoadComponentGraftsConfigAndUnloadRemovesIt) {
  auto m = load(R"({"version": "v.1.0.0", "components": {"base": {"am": {"y": {"type": "null"}}}},
      "pipelines_for_load": "p", "p": {"src": {"type": "null"}, "am": {"type": "am_pipeline"}}})",
                0);
  const std::string comp = make_archive(
      "c.zarc", {{"config.json", R"({"version": "v.1.0.0", "pipelines_for_load": "p",
                                     "am": {"x": {"type": "loader"}}})"}});
  // Emptied so that the comparison below holds nothing but the calls made by load_component.
  loader_proc_t::calls.clear();
  ASSERT_EQ(m->load_component(comp, "extra", "dnet"), 0);
  // The component's "am" section is placed under components/extra, as the prefix shows, and the
  // path handed over is the component's archive, not the model's. Processor "x" comes from the
  // component, while "y" belongs to the base and leaves no trace here.
  EXPECT_EQ(loader_proc_t::calls, std::vector<std::string>{"load:am:components/extra/processors/x/:" + comp});
  EXPECT_EQ(m->load_component(comp, "extra", "dnet"), -2);
  EXPECT_TRUE(log_->has("Component with same name 'extra' already exists."));

  loader_proc_t::calls.clear();
  EXPECT_EQ(m->unload_component("extra", "dnet"), 0);
  EXPECT_EQ(loader_proc_t::calls, std::vector<std::string>{"unload:extra"});
  // Unloading must take the section out of the configuration as well.
  EXPECT_FALSE(m->get_config()->has("components/extra"));
}

TEST_F(ModelTest, FailedLoadComponentCanBeRetried) {
  auto m = load(R"({"version": "v.1.0.0", "components": {"base": {"am": {"y": {"type": "null"}}}},
      "pipelines_for_load": "p", "p": {"src": {"type": "null"}, "am": {"type": "am_pipeline"}}})",
                0);
  const std::string bad = make_archive(
      "bad.zarc", {{"config.json", R"({"version": "v.1.0.0", "pipelines_for_load": "p",
                                    "am": {"x": {"type": "fbank"}}})"}});
  EXPECT_EQ(m->load_component(bad, "extra", "dnet"), -11);
  // The section has to go when loading fails. Left in place, it would make the retry under the
  // same name end with -2.
  EXPECT_FALSE(m->get_config()->has("components/extra"));
  const std::string good = make_archive(
      "good.zarc", {{"config.json", R"({"version": "v.1.0.0", "pipelines_for_load": "p",
                                     "am": {"x": {"type": "loader"}}})"}});
  EXPECT_EQ(m->load_component(good, "extra", "dnet"), 0);
}

TEST_F(ModelTest, FailedLoadComponentLeavesNoPartBehind) {
  component_factory_t::register_creator(
      "built_kind", [](const std::string& name, const std::string& path, std::shared_ptr<config_base_t> c,
                       std::shared_ptr<component_extra_params_t> p) -> std::shared_ptr<model_component_t> {
        return std::make_shared<dummy_component_t>(name, path, c, p);
      });
  auto m = load(R"({"version": "v.1.0.0", "components": {"base": {"am": {"y": {"type": "null"}}}},
      "pipelines_for_load": "p", "p": {"src": {"type": "null"}, "am": {"type": "am_pipeline"}}})",
                0);
  // The first processor builds its part, the second is refused as legacy.
  const std::string bad = make_archive(
      "bad.zarc", {{"config.json", R"({"version": "v.1.0.0", "pipelines_for_load": "p",
                                    "am": {"x": {"type": "builder"}, "z": {"type": "fbank"}}})"}});
  EXPECT_EQ(m->load_component(bad, "extra", "dnet"), -11);
  // Processor "x" had already built its part under the name "extra" when "z" was refused, so
  // undoing the load must cover components as well as the configuration.
  EXPECT_FALSE(m->has_component("built_kind", "extra"));

  log_->lines.clear();
  // A failed load leaves nothing to unload, and the call says so with -5.
  EXPECT_EQ(m->unload_component("extra", "dnet"), -5);
  EXPECT_TRUE(log_->has("Model component is unloaded already."));

  const std::string good = make_archive(
      "good.zarc", {{"config.json", R"({"version": "v.1.0.0", "pipelines_for_load": "p",
                                     "am": {"x": {"type": "builder"}}})"}});
  ASSERT_EQ(m->load_component(good, "extra", "dnet"), 0);
  const auto part = m->get_component("built_kind", "extra", "", nullptr);
  ASSERT_TRUE(part);
  // Tells the new part from a leftover: components are reused by name, so one kept from the failed
  // load would still carry the path of the first archive.
  EXPECT_EQ(part->path, good);
}

TEST_F(ModelTest, ComponentVersionAndMissingConfig) {
  auto m = load(R"({"version": "v.1.0.0", "components": {"base": {}}, "pipelines_for_load": ""})", 0);
  const std::string old = make_archive("old.zarc", {{"config.json", R"({"version": "v.0.9.0"})"}});
  // A component is held to the same lowest version as a model, and the refusal has its own
  // message.
  EXPECT_EQ(m->load_component(old, "o", "dnet"), -11);
  EXPECT_TRUE(log_->has("DEPRECATED MODEL COMPONENT. Trying to load legacy asr engine..."));
  // An archive that does not exist gives a code and a message, not an exception.
  EXPECT_EQ(m->load_component("/nonexistent.zarc", "n", "dnet"), -5);
  EXPECT_TRUE(log_->has("Model component is not loaded. Check the component's config."));
}

TEST_F(ModelTest, CreateLmComponentNeedsBase) {
  auto m = load(R"({"version": "v.1.0.0", "components": {"base": {}}, "pipelines_for_load": ""})", 0);
  auto params = std::make_shared<lm_extra_params_t>();
  // The new language component is based on an existing one. Naming one that is not there gives -5
  // and must leave no half-made components/new behind.
  params->base_name = "absent";
  EXPECT_EQ(m->create_lm_component("new", params), -5);
  EXPECT_TRUE(log_->has("Can't find additional lm pipeline."));
  EXPECT_FALSE(m->get_config()->has("components/new"));
  // Null parameters are answered with the same code.
  EXPECT_EQ(m->create_lm_component("new", nullptr), -5);
}

}  // namespace
}  // namespace sonaro
