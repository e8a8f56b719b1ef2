// What platform-host and both components say about a model they cannot use:
// an archive cut short is named as such, in one line, never as missing; a
// model of the other generation is said to be one.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "recognition_harness.h"

namespace {

const std::string kMessagesSource = SONARO_SOURCE_DIR;
const std::string kMessagesHost = PLATFORM_HOST_PATH;
const std::string kMessagesWav = kMessagesSource + "/models/numbers-ru/test/te00060.wav";
const std::string kCurrentArchive = kMessagesSource + "/models/numbers-ru/numbers.zarc";
const std::string kLegacyArchive = kMessagesSource + "/models/numbers-ru-legacy/numbers.zarc";

struct generation_t {
  const char* name;
  std::string library;
  std::string archive;
};

const generation_t kGenerations[] = {{"current", SORVIK1_LIBRARY_PATH, kCurrentArchive},
                                     {"legacy", SORVIK0_LIBRARY_PATH, kLegacyArchive}};

e2e::HostRun recognize_with(const std::string& library, const std::string& archive) {
  return e2e::run_recognize(kMessagesHost, library, "--model " + archive + " " + kMessagesWav);
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ModelMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kMessagesHost.empty() || kGenerations[0].library.empty() || kGenerations[1].library.empty())
      GTEST_SKIP() << "platform-host, libsorvik1.so or libsorvik0.so is not part of this build";
  }
};

// The first 100,000 bytes of an archive: its directory is gone.
TEST_F(ModelMessages, ArchiveCutShortIsNamedOnceAndNeverAsMissing) {
  for (const generation_t& g : kGenerations) {
    SCOPED_TRACE(g.name);
    const std::string bytes = e2e::slurp(g.archive);
    ASSERT_GT(bytes.size(), 100000u);
    const std::string cut = std::string("cut-") + g.name + ".zarc";
    std::ofstream(cut, std::ios::binary).write(bytes.data(), 100000);
    const e2e::HostRun r = recognize_with(g.library, cut);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_EQ(count_of(r.err, "ERROR"), 1u) << r.err;
    EXPECT_NE(r.err.find("zarc file '" + cut + "' is not a zip archive, or is cut short"), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // A file that is not there is named as missing, once by the engine and
  // once by the host, in the words the other tools use.
  for (const auto& g : kGenerations) {
    SCOPED_TRACE(g.name);
    const e2e::HostRun missing = recognize_with(g.library, "no-such.zarc");
    EXPECT_EQ(missing.status, 1) << missing.err;
    EXPECT_EQ(missing.err.find("not found"), std::string::npos) << missing.err;
    EXPECT_EQ(count_of(missing.err, "ERROR"), 1u) << missing.err;
    EXPECT_NE(missing.err.find("ERROR: Error:zarc file 'no-such.zarc' does not exist\n"), std::string::npos)
        << missing.err;
    EXPECT_NE(missing.err.find("platform-host: the model archive no-such.zarc does not exist\n"), std::string::npos)
        << missing.err;
  }
}

// Each component given the other generation's model says so.
TEST_F(ModelMessages, AModelOfTheOtherGenerationIsNamedAsThat) {
  const struct {
    const generation_t* component;
    const generation_t* model;
    const char* says;
  } cases[] = {
      {&kGenerations[0], &kGenerations[1], "the model is of the legacy generation"},
      {&kGenerations[1], &kGenerations[0], "the model is of the current generation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component->name);
    const e2e::HostRun r = recognize_with(c.component->library, c.model->archive);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unrecognized pipeline's proc. name"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

}  // namespace
