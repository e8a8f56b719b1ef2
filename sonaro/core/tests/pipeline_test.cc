/*
 * Builds small processor chains and pipelines by hand and checks what a pull returns, which
 * members were called and what state they are left in. A pull asks the parent for a message and
 * passes it to process, so the tests link a scripted source with set_parent or register members
 * with add_proc before pulling. Calls that go to several members take them in the order they were
 * added and stop at the first that fails. The last tests need no chain: they check how recognized
 * texts are normalized and compared.
 */
#include "sonaro/core/pipeline.h"

#include <gtest/gtest.h>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/hypo_text.h"
#include "sonaro/core/json_config.h"
#include "sonaro/core/null_proc.h"
#include "sonaro/core/tests/test_procs.h"

namespace sonaro {
namespace {

using testing::test_pass_t;
using testing::test_source_t;

// Returns its input unchanged, so a nullptr result alone cannot show whether process ran; the
// count can.
struct counting_t : proc_t {
  using proc_t::proc_t;
  int processed = 0;
  std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> m) override {
    ++processed;
    return m;
  }
};

TEST(Proc, LoneProcessorDefaults) {
  proc_t p(nullptr);
  // An unset frame shift reads as -1, while unset sizes and times read as 0, so one check does not
  // fit them all.
  EXPECT_EQ(p.frame_shift(), -1.0f);
  EXPECT_EQ(p.input_size(), 0);
  EXPECT_EQ(p.output_size(), 0);
  EXPECT_EQ(p.processed_time(), 0.0f);
  EXPECT_EQ(p.describe(), "undef");
  EXPECT_EQ(p.pull(), nullptr);  // a source gets nullptr and passes it on
}

// A nullptr from the parent ends the pull before process, and no time is charged to the processor.
// Only a processor without a parent is handed nullptr, as the test above shows.
TEST(Proc, EmptyParentMessageSkipsProcess) {
  struct empty_source_t : proc_t {
    using proc_t::proc_t;
    std::shared_ptr<msg_t> process(std::shared_ptr<msg_t>) override { return nullptr; }
  };
  auto src = std::make_shared<empty_source_t>(nullptr);
  auto p = std::make_shared<counting_t>(nullptr);
  p->set_parent(src);
  EXPECT_EQ(p->pull(), nullptr);
  EXPECT_EQ(p->processed, 0);
  EXPECT_EQ(p->elapsed_ms, 0.0);
}

// A processor that edits words without honouring their revisions would
// leave words a later copy trusts as held: after it, both the message it was
// given and the one it returns have their revisions forgotten.
TEST(Proc, WordRevisionsAreForgottenAfterAProcessorThatDoesNotKeepThem) {
  // The first flag is what the processor promises about revisions, the second whether it returns
  // the message it was given or a new one. The new message copies the result with its revisions,
  // so zeros in it can only come from clearing done after process returns.
  struct editor_t : proc_t {
    editor_t(bool keeps_, bool replaces_) : proc_t(nullptr), keeps(keeps_), replaces(replaces_) {}
    bool keeps_word_revisions() const override { return keeps; }
    std::shared_ptr<msg_t> process(std::shared_ptr<msg_t> m) override {
      if (!replaces) return m;
      return std::make_shared<decoder_msg_t>(m->flags, std::dynamic_pointer_cast<decoder_msg_t>(m)->result,
                                             decoder_trace_t{});
    }
    bool keeps, replaces;
  };
  // The source has to promise too: if its own pull cleared the revisions, the cases where the
  // editor keeps them would find 0 instead of 5 and 3.
  struct decoder_source_t : test_source_t {
    using test_source_t::test_source_t;
    bool keeps_word_revisions() const override { return true; }
  };
  const struct { bool keeps, replaces; } cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
  for (const auto& c : cases) {
    auto given = std::make_shared<decoder_msg_t>(MSG_DATA, rec_result_t{}, decoder_trace_t{});
    given->result.hypotheses.resize(2);
    // Three different numbers, so a mix-up between the fields would show.
    for (rec_hypo_t& h : given->result.hypotheses) h.revision = {5, 4, 3};
    auto src = std::make_shared<decoder_source_t>(nullptr);
    src->script.push_back(given);
    auto editor = std::make_shared<editor_t>(c.keeps, c.replaces);
    editor->set_parent(src);
    const auto out = std::dynamic_pointer_cast<decoder_msg_t>(editor->pull());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->result.hypotheses.size(), 2u);
    // When the editor does not replace the message, both pointers are the same object and it is
    // checked twice.
    for (const decoder_msg_t* m : {given.get(), out.get()}) {
      for (const rec_hypo_t& h : m->result.hypotheses) {
        EXPECT_EQ(h.revision.stamp, c.keeps ? 5u : 0u) << c.keeps << c.replaces;
        EXPECT_EQ(h.revision.kept, c.keeps ? 3u : 0u) << c.keeps << c.replaces;
      }
    }
  }
}

TEST(Pipeline, OneSourcePullsWhatItProduces) {
  pipeline_t pipe(nullptr);
  auto src = std::make_shared<test_source_t>(nullptr);
  auto msg = std::make_shared<feat_msg_t>(MSG_DATA, std::vector<std::vector<float>>{{1, 2}});
  src->script.push_back(msg);
  pipe.add_proc("src", src);
  // Compares pointers: the pipeline hands out the very message of the source, not a copy.
  EXPECT_EQ(pipe.pull(), msg);
}

TEST(Pipeline, EmptyPipelineRefusesUse) {
  pipeline_t pipe(nullptr);
  for (auto call : std::initializer_list<std::function<void()>>{
           [&] { pipe.pull(); }, [&] { pipe.input_size(); }, [&] { pipe.output_size(); },
           [&] { pipe.frame_shift(); }, [&] { pipe.processed_time(); }, [&] { pipe.set_input_size(3); }}) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const incorrect_use_exception& e) {
      EXPECT_STREQ(e.what(), "Pipeline not init. Please check recognition params");
    }
  }
  // Describing and resetting need no member, so they succeed on an empty pipeline: no text, and 0
  // for no failure.
  EXPECT_EQ(pipe.describe(), "");
  EXPECT_EQ(pipe.reset(), 0);
}

TEST(Pipeline, DescribeJoinsMembers) {
  pipeline_t pipe(nullptr);
  auto n = std::make_shared<null_proc_t>(nullptr);
  n->set_input_size(40);
  pipe.add_proc("n", n);
  pipe.add_proc("u", std::make_shared<proc_t>(nullptr));
  // Each member's text is followed by a colon, the last one's too.
  EXPECT_EQ(pipe.describe(), "null(40):undef:");
  EXPECT_EQ(pipe.input_size(), 40);
}

TEST(Pipeline, ResetStopsAtFirstFailure) {
  pipeline_t pipe(nullptr);
  std::vector<std::shared_ptr<test_pass_t>> members;
  for (int i = 0; i < 3; ++i) {
    members.push_back(std::make_shared<test_pass_t>(nullptr));
    pipe.add_proc("p" + std::to_string(i), members.back());
  }
  members[1]->reset_code = 3;
  // The code of the failing member is returned as it is, and the members after it keep their old
  // state.
  EXPECT_EQ(pipe.reset(), 3);
  EXPECT_EQ(members[0]->resets, 1);
  EXPECT_EQ(members[1]->resets, 1);
  EXPECT_EQ(members[2]->resets, 0);
}

TEST(Pipeline, FindProcByExactName) {
  pipeline_t pipe(nullptr);
  auto a = std::make_shared<proc_t>(nullptr);
  pipe.add_proc("a", a);
  EXPECT_EQ(pipe.find_proc("a"), a);
  EXPECT_EQ(pipe.find_proc("A"), nullptr);
}

TEST(Pipeline, CollectTimesRestartsCounters) {
  pipeline_t pipe(nullptr);
  auto a = std::make_shared<proc_t>(nullptr);
  a->elapsed_ms = 1500;
  pipe.add_proc("a", a);
  std::map<std::string, double> t;
  pipe.collect_proc_times(t);
  // 1500 ms is reported as 1.5 s. Collecting also zeroes the counter, so a second collection
  // covers only the time since the first.
  EXPECT_DOUBLE_EQ(t["a"], 1.5);
  EXPECT_EQ(a->elapsed_ms, 0.0);
}

TEST(Pipeline, SetParamsMergesRequestOverConfigurationArguments) {
  auto config = std::make_shared<json_config_t>();
  config->set_node("args", R"({"beam": "cfg", "topn": 2, "flag": true})");
  pipeline_t pipe(nullptr);
  auto first = std::make_shared<test_pass_t>(nullptr);
  auto second = std::make_shared<test_pass_t>(nullptr);
  pipe.add_proc("first", first);
  pipe.add_proc("second", second);
  ASSERT_TRUE(pipe.set_params(config, {{"beam", "request"}, {"only", "x"}}));
  // "beam" is in both maps and the request wins; "topn" and "flag" come from the configuration,
  // with the number 2 and the boolean true turned into strings.
  const arg_map_t expected = {{"beam", "request"}, {"only", "x"}, {"topn", "2"}, {"flag", "true"}};
  EXPECT_EQ(first->args, expected);
  EXPECT_EQ(second->args, expected);

  // Without "args" the request goes through alone; a refusal stops the walk.
  auto plain = std::make_shared<json_config_t>();
  second->fail_set_params = true;
  auto third = std::make_shared<test_pass_t>(nullptr);
  pipe.add_proc("third", third);
  EXPECT_FALSE(pipe.set_params(plain, {{"beam", "only"}}));
  // The first member holds only the new argument, so nothing of the earlier call is carried over.
  // It was reached before the refusal and is not rolled back.
  EXPECT_EQ(first->args, (arg_map_t{{"beam", "only"}}));
  EXPECT_TRUE(third->args.empty());
}

TEST(NullProc, TaskRowsOrOwnRows) {
  null_proc_t n(nullptr);
  EXPECT_EQ(n.describe(), "null(0)");
  // Without a task the result is a data message with no rows, not nullptr.
  auto own = std::dynamic_pointer_cast<feat_msg_t>(n.process(nullptr));
  ASSERT_TRUE(own);
  EXPECT_EQ(own->flags, MSG_DATA);
  EXPECT_TRUE(own->rows.empty());
  auto task = std::make_shared<feat_task_t>();
  task->rows = {{1, 2, 3}};
  n.set_task(task);
  auto got = std::dynamic_pointer_cast<feat_msg_t>(n.process(nullptr));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rows, task->rows);
}

// A hyphen is dropped, not turned into a blank, so both texts become one word, "ЕЛКАПАЛКА".
TEST(HypoText, FoldsCaseYoPunctuationAndHyphens) {
  rec_hypo_t a, b;
  a.text = "Ёлка-палка.";
  b.text = "елкапалка";
  EXPECT_TRUE(a.same_text(b));
  const struct { const char* in; const char* out; } cases[] = {
      {"абвгдежзийклмноп", "АБВГДЕЖЗИЙКЛМНОП"},
      {"рстуфхцчшщъыьэюя", "РСТУФХЦЧШЩЪЫЬЭЮЯ"},
      {"ёЁ abc", "ЕЕ ABC"},
      {"Привет, мир!", "ПРИВЕТ МИР"},
      {"x_y'z\"`;:?", "XYZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_hypo_text(c.in), c.out) << c.in;
  std::string mixed = "dé";  // Latin-1 supplement letters are not changed
  utf8_to_upper_fold_yo(mixed);
  EXPECT_EQ(mixed, "Dé");
}

// Texts that share a start are compared on what follows its last blank:
// every case differs only after it, in punctuation, hyphens, case or words.
TEST(HypoText, SameTextOfTextsThatShareAStart) {
  // In "сто двадцать, три" the shared start runs up to the comma, but its last blank is after
  // "сто", so "двадцать, три" is compared with "двадцать три". Punctuation is ignored but blanks
  // count: "a b." equals "a b", while "a b " does not.
  const struct { const char* a; const char* b; bool same; } cases[] = {
      {"сто двадцать три", "сто двадцать четыре", false},
      {"сто двадцать, три", "сто двадцать три", true},
      {"сто два-дцать", "сто двадцать", true},
      {"сто двадцать", "Сто двадцать", true},
      {"ёж ёлка", "ёж елка", true},
      {"д е", "д ё", true},
      {"а", "б", false},
      {"ab ,c", "ab c", true},
      {"a bc", "a b c", false},
      {"a b", "a b ", false},
      {"a b.", "a b", true},
      {"", " ", false},
  };
  for (const auto& c : cases) {
    rec_hypo_t a, b;
    a.text = c.a;
    b.text = c.b;
    EXPECT_EQ(a.same_text(b), c.same) << c.a << " | " << c.b;
    // The answer must not depend on which text is the shorter or comes first.
    EXPECT_EQ(b.same_text(a), c.same) << c.b << " | " << c.a;
  }
}

}  // namespace
}  // namespace sonaro
