// The notifier bridge, linked into this program: engine results in, the
// platform's records and Notify calls out. Expected UTF-16 texts are the
// compiler's u"" literals, not the converter's output.

#include "sorvik1/notifier_bridge.h"
#include "sorvik1/recognition_record_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/core/log.h"
#include "sorvik1/tests/recognition_test_callbacks.h"

namespace {

using namespace sorvik1_test;
using sonaro_sdk::asr_hypo_t;
using sonaro_sdk::asr_result_t;
using sonaro_sdk::asr_word_t;

// These tests hand engine results built by hand to the notifier bridge and check what reaches a
// recording notifier on the platform's side. The fixture gives the test's own thread a process
// context first and makes the bridge under it, because the bridge later binds its calls to the
// process data current at its creation. Most results are then notified from a short-lived thread
// that has no context, as on an engine pool thread. Reference counts on the notifier and on the
// process data show when the bridge lets go of them.
float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

asr_word_t word(std::string text, float score, float start, float end) {
  asr_word_t w;
  w.word = std::move(text);
  w.text2 = "not carried";
  w.score = score;
  w.start = start;
  w.end = end;
  return w;
}

asr_hypo_t hypo(std::string text, float score, float start, float end,
                std::vector<asr_word_t> words = {}) {
  asr_hypo_t h;
  h.text = std::move(text);
  h.text2 = "not carried";
  h.score = score;
  h.start = start;
  h.end = end;
  h.words = std::move(words);
  h.num1 = 11;
  return h;
}

asr_result_t result(int final, std::vector<asr_hypo_t> hypotheses) {
  asr_result_t r;
  r.task_id = 999;  // the bridge reports the identifier of the call instead
  r.final = final;
  r.hypotheses = std::move(hypotheses);
  r.text = "not carried";
  return r;
}

// Captures the lines of this program's engine log.
class LogCapture : public sonaro::internal_log_handler_t {
 public:
  void log(int, std::string text) override { lines.push_back(std::move(text)); }
  std::vector<std::string> lines;
};

class NotifierBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context has to be current before the bridge is made: its creator's process data is what
    // CallRunsInALibraryContextBoundToTheCreatorsProcessData expects to find in the call.
    host_.construct(&host_module_);
    host_.init(data_.get());
    bridge_ = std::make_shared<sorvik1::NotifierBridge>(&notifier_);
  }
  // Takes off a capture even when its test stopped early at a failed assertion, so that later
  // tests do not log into it.
  void TearDown() override { sonaro::log_t::instance().set_handler(nullptr); }

  // Notifies as a pool thread would: from a thread with no context.
  void notify_from_worker(int task, std::vector<asr_result_t> results) {
    // Joining at once keeps the reference to `results` valid for the thread's whole life, and lets
    // the tests read `received` afterwards without taking its lock.
    std::thread([&] { bridge_->notify(task, 1, results); }).join();
  }

  ModuleDescriptor host_module_{nullptr, "host", "1.0.0.0", nullptr, nullptr};
  // `adopt` takes over the reference that `create` returns and adds none, so this member accounts
  // for one of the counts checked below.
  core::ProcessDataRef data_ = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("host"));
  core::Process host_{core::PoolType{1}};
  RecordingNotifier notifier_;
  // Declared last and so destroyed first: the bridge releases its notifier while `notifier_` still
  // exists.
  std::shared_ptr<sorvik1::NotifierBridge> bridge_;
};

TEST_F(NotifierBridgeTest, OneNotifyPerResultInOrderWithTheCallsTaskId) {
  notify_from_worker(1001, {result(0, {hypo("one", 0.5f, 0.0f, 0.3f)}),
                            result(0, {hypo("two", 0.6f, 0.3f, 0.6f)}),
                            result(1, {hypo("three", 0.7f, 0.6f, 0.9f)})});
  ASSERT_EQ(notifier_.received.size(), 3u);
  const char16_t* texts[] = {u"one", u"two", u"three"};
  for (std::size_t i = 0; i < 3; ++i) {
    const Notification& n = notifier_.received[i];
    EXPECT_EQ(n.task, 1001) << i;
    EXPECT_EQ(n.final, i == 2) << i;
    ASSERT_EQ(n.hypotheses.size(), 1u) << i;
    EXPECT_EQ(n.hypotheses[0].text.text, texts[i]) << i;
  }
}

// Partial results follow one another on the same thread, each carrying the
// whole hypothesis: a record built over the one before must still be exact
// when words are added, changed or dropped, and only what changed is widened.
TEST_F(NotifierBridgeTest, EachRecordIsWholeWhenBuiltOverThePreviousOne) {
  // The steps add a word, change one while dropping another, drop all of them, and start again
  // from nothing.
  const std::vector<std::vector<std::string>> steps = {
      {"сто", "двадцать"}, {"сто", "двадцать", "три"}, {"сто", "тридцать"}, {}, {"сто"}};
  const std::vector<std::vector<std::u16string>> wide = {
      {u"сто", u"двадцать"}, {u"сто", u"двадцать", u"три"}, {u"сто", u"тридцать"}, {}, {u"сто"}};
  std::vector<asr_result_t> results;
  for (const auto& step : steps) {
    std::vector<asr_word_t> words;
    std::string text;
    for (const std::string& w : step) {
      words.push_back(word(w, 0.5f, 0.0f, 1.0f));
      // The separator is chosen before the append, so the first word gets none: "сто", then "сто
      // двадцать".
      text += (text.empty() ? "" : " ") + w;
    }
    results.push_back(result(0, {hypo(text, 0.5f, 0.0f, 1.0f, words)}));
  }
  notify_from_worker(4, results);
  ASSERT_EQ(notifier_.received.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_EQ(notifier_.received[i].hypotheses.size(), 1u) << i;
    const Hypothesis& h = notifier_.received[i].hypotheses[0];
    ASSERT_EQ(h.words.size(), wide[i].size()) << i;
    for (std::size_t k = 0; k < wide[i].size(); ++k) EXPECT_EQ(h.words[k].text, wide[i][k]) << i << " " << k;
  }

  // One builder serves all steps, since the saving comes from comparing with the record it built
  // last.
  sorvik1::RecognitionRecordBuilder builder;
  // Traced: the text and two words make 3; the text and "три" make 2; the text and "тридцать" make
  // 2, the dropped word costing nothing; the emptied text alone makes 1; the text and "сто" make
  // 2, because the record before had no words to reuse.
  const std::size_t widened[] = {3, 2, 2, 1, 2};  // the hypothesis's text and the words that changed
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const sorvik1::RecognitionResult& record = builder.build(results[i]);
    EXPECT_EQ(builder.widened(), widened[i]) << i;
    ASSERT_EQ(record.hypotheses.size(), 1u);
    EXPECT_EQ(record.hypotheses[0].words.size(), wide[i].size()) << i;
  }
}

TEST_F(NotifierBridgeTest, NoResultsMakeNoCall) {
  notify_from_worker(5, {});
  EXPECT_TRUE(notifier_.received.empty());
}

TEST_F(NotifierBridgeTest, ResultWithoutHypothesesStillReachesThePlatform) {
  // An empty list of hypotheses differs from an empty list of results: the final flag still has to
  // arrive.
  notify_from_worker(5, {result(1, {})});
  ASSERT_EQ(notifier_.received.size(), 1u);
  EXPECT_TRUE(notifier_.received[0].final);
  EXPECT_TRUE(notifier_.received[0].hypotheses.empty());
}

TEST_F(NotifierBridgeTest, CallRunsInALibraryContextBoundToTheCreatorsProcessData) {
  notify_from_worker(7, {result(0, {hypo("x", 0, 0, 0)})});
  ASSERT_EQ(notifier_.received.size(), 1u);
  const CallContext& c = notifier_.received[0].context;
  EXPECT_TRUE(c.has_process);
  // The worker had no context and the creator's module is "host", so this name can come only from
  // a context made for the call.
  EXPECT_EQ(c.module_name, "sorvik1");
  EXPECT_EQ(c.data, data_.get());
}

TEST_F(NotifierBridgeTest, TextsAreWidenedInlineOrOnTheHeapAndNumbersKeepTheirBits) {
  // "да" 2 units, "Привет" 6, "😀" one surrogate pair (2 units), "ab😀cd" 6.
  const float nan_payload = from_bits(0x7FC01234u);
  notify_from_worker(3, {result(1, {hypo("Привет да", nan_payload, -0.0f, 1.25f,
                                         {word("Привет", 0.25f, 0.0f, 0.5f),
                                          word("да", from_bits(1u), 0.5f, 0.75f)}),
                                    hypo("😀", 0.1f, 0.0f, 0.2f, {word("ab😀cd", 0.1f, 0, 0.2f)})})});
  ASSERT_EQ(notifier_.received.size(), 1u);
  const std::vector<Hypothesis>& h = notifier_.received[0].hypotheses;
  ASSERT_EQ(h.size(), 2u);

  EXPECT_EQ(h[0].text.text, u"Привет да");
  // Nine units go to the heap, as do the six of "Привет", while two stay inline; the tests do not
  // pin down where between two and six the form changes.
  EXPECT_FALSE(h[0].text.inline_form);
  EXPECT_EQ(h[0].text.score, 0x7FC01234u);
  EXPECT_EQ(h[0].text.start, 0x80000000u);
  EXPECT_EQ(h[0].text.end, std::bit_cast<std::uint32_t>(1.25f));
  ASSERT_EQ(h[0].words.size(), 2u);
  EXPECT_EQ(h[0].words[0].text, u"Привет");
  EXPECT_FALSE(h[0].words[0].inline_form);
  EXPECT_EQ(h[0].words[0].start, std::bit_cast<std::uint32_t>(0.0f));
  EXPECT_EQ(h[0].words[0].end, std::bit_cast<std::uint32_t>(0.5f));
  EXPECT_EQ(h[0].words[1].text, u"да");
  EXPECT_TRUE(h[0].words[1].inline_form);
  EXPECT_EQ(h[0].words[1].score, 1u);  // a denormal survives unchanged

  EXPECT_EQ(h[1].text.text, u"\U0001F600");
  EXPECT_EQ(h[1].text.text.size(), 2u);
  EXPECT_TRUE(h[1].text.inline_form);
  ASSERT_EQ(h[1].words.size(), 1u);
  // Two letters, a surrogate pair and two letters give six units, although there are five
  // characters.
  EXPECT_EQ(h[1].words[0].text, u"ab\U0001F600cd");
  EXPECT_FALSE(h[1].words[0].inline_form);
}

TEST_F(NotifierBridgeTest, ThrowingNotifyIsLoggedAndTheNextRecordStillGoesOut) {
  auto capture = std::make_shared<LogCapture>();
  sonaro::log_t::instance().set_handler(capture);
  // `n` is the number of records received so far, counting this one: the notifier records before
  // it calls `fail_on`, so calls that throw are still counted in `received`.
  notifier_.fail_on = [](std::size_t n) {
    if (n == 1) throw std::runtime_error("platform refused");
    // An int is no std::exception and has no message, so it must take the path that logs "unknown
    // exception".
    if (n == 2) throw 42;
  };
  std::vector<asr_result_t> results{result(0, {hypo("a", 0, 0, 0)}),
                                    result(0, {hypo("b", 0, 0, 0)}),
                                    result(1, {hypo("c", 0, 0, 0)})};
  // Called on the test's own thread, which has the host context, so that the last check can tell
  // whether that context was restored after the throws.
  EXPECT_NO_THROW(bridge_->notify(9, 0, results));
  ASSERT_EQ(notifier_.received.size(), 3u);
  EXPECT_EQ(notifier_.received[2].hypotheses[0].text.text, u"c");
  ASSERT_EQ(capture->lines.size(), 2u);
  EXPECT_EQ(capture->lines[0], "Runtime error: notifier callback: platform refused");
  EXPECT_EQ(capture->lines[1], "Runtime error: notifier callback: unknown exception");
  // No context is left behind on the calling thread.
  EXPECT_EQ(core::current_process(), host_.process());
}

TEST_F(NotifierBridgeTest, ReleasingTheBridgeDropsBothReferences) {
  // Ours and the host context's, plus the bridge's own.
  EXPECT_EQ(notifier_.count.load(), 1u);
  EXPECT_EQ(core::VORB_ProcessData::countOf(data_.get())->load(), 3u);
  bridge_.reset();
  EXPECT_EQ(notifier_.count.load(), 0u);
  // Three less the bridge's own reference.
  EXPECT_EQ(core::VORB_ProcessData::countOf(data_.get())->load(), 2u);
}

// The platform may release the component, and with it the bridge, from
// inside Notify: its notifier must be let go before that release returns,
// and the records left are not delivered.
TEST_F(NotifierBridgeTest, ReleasedFromInsideNotifyLetsGoAtOnceAndCallsNoMore) {
  // Neither count reaches 99 here, so the checks fail if the callback never ran.
  std::uint32_t notifier_refs = 99, data_refs = 99;
  notifier_.fail_on = [&](std::size_t n) {
    if (n != 1) return;
    // This runs on the worker thread, but the test's thread is blocked in join() meanwhile, so
    // nothing else touches `bridge_`.
    bridge_.reset();
    notifier_refs = notifier_.count.load();
    data_refs = core::VORB_ProcessData::countOf(data_.get())->load();
  };
  std::vector<asr_result_t> results{result(0, {hypo("a", 0, 0, 0)}), result(1, {hypo("b", 0, 0, 0)})};
  // The thread takes a raw pointer on purpose: a shared_ptr copy would keep the bridge alive
  // through the reset, and the release inside Notify would not be the last one.
  std::thread([&, bridge = bridge_.get()] { bridge->notify(4, 0, results); }).join();
  EXPECT_EQ(notifier_refs, 0u);
  // Ours, the host context's and the context of the call in progress.
  EXPECT_EQ(data_refs, 3u);
  EXPECT_EQ(notifier_.received.size(), 1u);
  // The context of the call ended with the call, which leaves ours and the host context's.
  EXPECT_EQ(core::VORB_ProcessData::countOf(data_.get())->load(), 2u);
}

TEST(NotifierBridgeWithoutContext, CreatorWithoutProcessGivesCallsAnUnboundContext) {
  // A plain TEST, so no fixture has set a context. The fixture's tests use this same thread, and
  // the case means nothing if one of their processes is still current.
  ASSERT_EQ(core::current_process(), nullptr);
  RecordingNotifier notifier;
  // Declared after `notifier`, so it is destroyed first and releases a notifier that still exists.
  auto bridge = std::make_shared<sorvik1::NotifierBridge>(&notifier);
  std::vector<asr_result_t> results{result(1, {hypo("x", 0, 0, 0)})};
  bridge->notify(1, 0, results);
  ASSERT_EQ(notifier.received.size(), 1u);
  EXPECT_TRUE(notifier.received[0].context.has_process);
  // A context is made for the call even so; it merely has no process data bound to it.
  EXPECT_EQ(notifier.received[0].context.data, nullptr);
  EXPECT_EQ(core::current_process(), nullptr);
}

}  // namespace
