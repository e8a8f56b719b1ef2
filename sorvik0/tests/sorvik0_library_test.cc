// Loads libsorvik0.so as the platform would: VORB_Main, the registrar, the
// class factory, the legacy provider and its components.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_resource_bundle.h"
#include "platform/korvel/core_url.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sonaro/core/tests/wav_samples.h"
#include "sorvik0/legacy_recognition_provider.h"
#include "sorvik1/recognition_interfaces.h"
#include "sorvik1/tests/recognition_test_callbacks.h"
#include "sorvik1/tests/release_in_callback.h"
#include "sorvik1/tests/release_in_notification.h"

namespace {

using sorvik0::kLegacyRecognitionProviderClsid;
using sorvik1::IRecognitionComponent;
using sorvik1::IRecognitionProvider;
using VorbMain = void (*)(core::VORB_Process*, core::VORB_ClassRegistrar*, std::int32_t);

// Each test gets its own host process, registrar and opened library. Components must stay locals
// of a test body: those are released before TearDown calls the entry point with 1 and closes the
// library, whereas one kept as a fixture member would be released after dlclose, when its code may
// be gone.
class Sorvik0Library : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.construct(&host_module_);
    host_.init(data_.get());
    // RTLD_NOW resolves function symbols here, so an unresolved one fails this dlopen with a
    // dlerror text instead of stopping a later call.
    library_ = dlopen(SORVIK0_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    main_ = reinterpret_cast<VorbMain>(dlsym(library_, "VORB_Main"));
    ASSERT_NE(main_, nullptr) << dlerror();
    main_(host_.process(), &registrar_, 0);
  }
  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp; when dlopen failed there is nothing
    // to undo.
    if (library_ == nullptr) return;
    main_(host_.process(), &registrar_, 1);
    EXPECT_EQ(dlclose(library_), 0);
  }
  atl::CComPtr<IRecognitionComponent> component(core::URL& location) {
    atl::CComPtr<IRecognitionProvider> p;
    // ASSERT_ macros return without a value, so they cannot be used in a function that returns a
    // pointer. The null check below does the stopping instead, and callers test the result.
    EXPECT_EQ(registrar_.createInstance(kLegacyRecognitionProviderClsid, nullptr, IRecognitionProvider::iid,
                                        p.put()),
              S_OK);
    if (!p) return {};
    // Starts non-zero so that the check below proves create wrote 0: an untouched value would
    // still be 77.
    std::intptr_t out = 77;
    atl::CComPtr<IRecognitionComponent> c = p->create(&out, location);
    EXPECT_EQ(out, 0);
    return c;
  }

  sorvik1_test::RecordingLogHandler log;
  sorvik1_test::RecordingNotifier notifier;
  // Members are destroyed in reverse order, so the module descriptor and the process data outlive
  // the host process that was given pointers to them.
  ModuleDescriptor host_module_{nullptr, "platform", "1.0.0.0", nullptr, nullptr};
  core::ProcessDataRef data_ = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("tests"));
  core::Process host_{core::PoolType{1}};
  core::VORB_ClassRegistrar registrar_;
  void* library_ = nullptr;
  VorbMain main_ = nullptr;
};

TEST_F(Sorvik0Library, RegistersTheLegacyProviderUnderTheRecognitionCategory) {
  // Compares the whole list, so an extra registered class fails the test just as a missing one
  // does.
  EXPECT_EQ(registrar_.registeredClasses(), std::vector<CLSID>{kLegacyRecognitionProviderClsid});
  EXPECT_EQ(registrar_.classesImplementing(sorvik1::kRecognitionProviderCategory),
            std::vector<CLSID>{kLegacyRecognitionProviderClsid});
  // Spells the id out: the checks above use the constant on both sides and would still pass if its
  // value changed.
  EXPECT_EQ(kLegacyRecognitionProviderClsid, com::guid("{742D5974-CACB-4FC0-9563-33F1C00D6C21}"));
  const ModuleDescriptor* module = registrar_.moduleOf(kLegacyRecognitionProviderClsid);
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->name, "sorvik0");
}

TEST_F(Sorvik0Library, ComponentsPointAtTheLegacyModelAndAnswerVersionOne) {
  // Scheme, path and flag all start different from what is expected: file must become devadaz,
  // /elsewhere.zarc must become sorvik0/base.vantor and true must become false, so a field that
  // create leaves alone is caught.
  core::URL location(u"file", vesk::BasicString<char16_t>(u"/elsewhere.zarc"), true);
  atl::CComPtr<IRecognitionComponent> c = component(location);
  ASSERT_TRUE(c);
  EXPECT_EQ(location.scheme(), u"devadaz");
  EXPECT_EQ(location.path(), u"sorvik0/base.vantor");
  EXPECT_FALSE(location.flag());
  ASSERT_EQ(c->set_log_handler(&log), 0);
  EXPECT_EQ(c->supported_versions(), std::vector<std::string>{"1"});
}

TEST_F(Sorvik0Library, InitialisesAModelBelowVersionOne) {
  const std::string path = sonaro::testing::make_archive(
      "old.zarc", {{"config.json", R"({"version": "0.5.0", "components": {"base": {}},
                                       "pipeline": {"mode": "FILE"}, "streamer_pipeline": {"mode": "STREAM"}})"}});
  ASSERT_FALSE(path.empty());
  core::URL location;
  atl::CComPtr<IRecognitionComponent> c = component(location);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->set_log_handler(&log), 0);
  EXPECT_EQ(c->initialize(path, 1, &notifier), 0);
  EXPECT_TRUE(log.saw("Sonaro ASR Library v.0.11.6"));
  // The same component, already initialised, must still report a missing model with 6 rather than
  // go on answering 0.
  EXPECT_EQ(c->initialize("no/such/model.zarc", 1, &notifier), 6);
}

// The platform may free its notifier as soon as the Release it makes from
// inside Notify returns.
TEST_F(Sorvik0Library, ReleaseInsideANotificationLetsGoOfTheNotifierBeforeItReturns) {
  const std::string root = SONARO_SOURCE_DIR;
  const std::vector<float> samples = sonaro::testing::wav_samples(root + "/models/numbers-ru/test/te00000.wav");
  core::URL location;
  const sorvik1_test::ReleaseInNotification r = sorvik1_test::release_in_first_notification(
      component(location), root + "/models/numbers-ru-legacy/numbers.zarc", samples, notifier, log);
  EXPECT_EQ(r.notifier_refs, 0u);
  EXPECT_EQ(r.log_refs, 0u);
  EXPECT_EQ(r.later_notifications, 0u);
  EXPECT_EQ(r.later_log_lines, 0u);
  EXPECT_TRUE(r.threads_ended);
}

TEST_F(Sorvik0Library, AThreadThatCannotStartFailsInitializeOnceAndTheNextOneSucceeds) {
  core::URL location;
  // Takes a factory instead of a finished component, so the helper decides when one is made.
  // Sharing location between calls does no harm, as create overwrites it.
  sorvik1_test::expect_failed_thread_starts_handled(
      [&] { return component(location); },
      std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru-legacy/numbers.zarc", notifier, log);
}

TEST_F(Sorvik0Library, ReleaseInsideACallbackWhileTasksRunLetsGoOfBothCallbacksBeforeItReturns) {
  const std::string root = SONARO_SOURCE_DIR;
  core::URL location;
  sorvik1_test::expect_release_inside_callbacks_lets_go(
      [&] { return component(location); }, root + "/models/numbers-ru-legacy/numbers.zarc",
      sonaro::testing::wav_samples(root + "/models/numbers-ru/test/te00000.wav"), notifier, log,
      // The legacy pipeline writes no line on a pool thread: its Log calls
      // all come from the calling thread.
      {sorvik1_test::ReleasePoint::kFinalNotification, sorvik1_test::ReleasePoint::kLogOfACall});
}

}  // namespace
