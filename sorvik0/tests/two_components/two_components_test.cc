// Both recognition components in one process, loaded as the platform loads
// them: in either order, with RTLD_LOCAL and with RTLD_GLOBAL. Each scenario
// runs in a child process under the dynamic linker's binding report
// (LD_DEBUG=bindings), which lists every symbol binding the process made;
// none may cross from one generation's libraries (the component and its
// instruction-set libraries) to the other's. The child recognises with the
// current component before and after a task of the legacy one and answers
// through its exit status and standard error.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/korvel/core_class_registrar.h"
#include "platform/korvel/core_process.h"
#include "platform/korvel/core_resource_bundle.h"
#include "platform/korvel/core_url.h"
#include "sonaro/core/tests/archive_fixture.h"
#include "sorvik1/recognition_interfaces.h"
#include "sorvik1/tests/recognition_test_callbacks.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using sorvik1::IRecognitionComponent;
using sorvik1::IRecognitionProvider;
using VorbMain = void (*)(core::VORB_Process*, core::VORB_ClassRegistrar*, std::int32_t);

constexpr CLSID kLegacyProvider = com::guid("{742D5974-CACB-4FC0-9563-33F1C00D6C21}");
const std::string kCurrentModel = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc";
const std::string kRecording = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/test/te00000.wav";

// The 16-bit samples of a PCM WAV file's data chunk; empty when unreadable.
std::vector<float> read_pcm16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&bytes](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  std::vector<float> samples;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return samples;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    if (bytes.compare(at, 4, "data") == 0) {
      const std::size_t n = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      for (std::size_t i = 0; i < n; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + at + 8 + 2 * i, 2);
        samples.push_back(static_cast<float>(s));
      }
      return samples;
    }
    at += 8 + size + (size & 1);
  }
  return samples;
}

// --- the child: loads, initialises and recognises -------------------------

struct Scenario {
  bool legacy_first = false;
  int flag = RTLD_LOCAL;
};

class Child {
 public:
  explicit Child(const Scenario& s) : scenario_(s) {
    host_.construct(&host_module_);
    host_.init(data_.get());
  }

  // 0 when everything held; otherwise the first failure on standard error.
  int run(const std::string& current_library, const std::string& legacy_library, const std::string& legacy_model) {
    const std::string first = scenario_.legacy_first ? legacy_library : current_library;
    const std::string second = scenario_.legacy_first ? current_library : legacy_library;
    if (!load(first) || !load(second)) return 1;

    atl::CComPtr<IRecognitionComponent> current = component(sorvik1::kRecognitionProviderClsid);
    atl::CComPtr<IRecognitionComponent> legacy = component(kLegacyProvider);
    if (!current || !legacy) return fail("a provider made no component");
    if (legacy->supported_versions() != std::vector<std::string>{"1"}) return fail("legacy versions");
    if (current->supported_versions() != std::vector<std::string>{"2"}) return fail("current versions");

    const std::vector<float> samples = read_pcm16(kRecording);
    if (samples.empty()) return fail("no samples in " + kRecording);
    if (const int rc = current->initialize(kCurrentModel, 1, &current_notes_)) {
      return fail("current initialize " + std::to_string(rc));
    }
    const std::u16string before = recognise(*current.get(), current_notes_, samples);
    if (before.empty()) return fail("the current component recognised nothing");

    // The model below version 1 that only the legacy generation loads.
    if (const int rc = legacy->initialize(legacy_model, 1, &legacy_notes_)) {
      return fail("legacy initialize " + std::to_string(rc));
    }
    int task = 0;
    sorvik1::RecognitionRequest request;
    if (const int rc = legacy->create_stream_task(&task, &request)) return fail("legacy task " + std::to_string(rc));
    // No legacy decoder is built yet: the task's first run, which its start
    // queues, finds no decoder message at the end of the pipeline and the
    // engine drops the task. Once its queued work has run (wait_task), the
    // task is gone.
    legacy->wait_task(task);
    if (const int rc = legacy->end_stream(task, false); rc != 8) return fail("legacy end " + std::to_string(rc));

    const std::u16string after = recognise(*current.get(), current_notes_, samples);
    if (after != before) return fail("the current result changed after the legacy task");
    if (const int rc = current->initialize(legacy_model, 1, &current_notes_); rc != 13) {
      return fail("the current component did not refuse the legacy model: " + std::to_string(rc));
    }
    current = {};
    legacy = {};
    for (VorbMain main : mains_) main(host_.process(), &registrar_, 1);
    return 0;
  }

 private:
  static int fail(const std::string& what) {
    std::cerr << "two components: " << what << '\n';
    return 1;
  }

  bool load(const std::string& path) {
    void* library = dlopen(path.c_str(), RTLD_NOW | scenario_.flag);
    if (library == nullptr) return fail(std::string("dlopen: ") + dlerror()) == 0;
    auto main = reinterpret_cast<VorbMain>(dlsym(library, "VORB_Main"));
    if (main == nullptr) return fail("no VORB_Main in " + path) == 0;
    main(host_.process(), &registrar_, 0);
    mains_.push_back(main);
    return true;
  }

  atl::CComPtr<IRecognitionComponent> component(const CLSID& clsid) {
    atl::CComPtr<IRecognitionProvider> provider;
    if (registrar_.createInstance(clsid, nullptr, IRecognitionProvider::iid, provider.put()) != S_OK) return {};
    std::intptr_t out = 0;
    core::URL location;
    return provider->create(&out, location);
  }

  // The text of the final result of one stream task over `samples`.
  static std::u16string recognise(IRecognitionComponent& c, sorvik1_test::RecordingNotifier& notes,
                                  const std::vector<float>& samples) {
    int task = 0;
    sorvik1::RecognitionRequest request{{"pipeline_name", "pipeline"}, {"lm_model", "base"}};
    if (c.create_stream_task(&task, &request) != 0 || c.push_buffer(task, &samples) != 0 ||
        c.end_stream(task, false) != 0) {
      return {};
    }
    std::lock_guard lock(notes.mutex);
    for (auto it = notes.received.rbegin(); it != notes.received.rend(); ++it) {
      if (it->task == task && it->final && !it->hypotheses.empty()) return it->hypotheses.front().text.text;
    }
    return {};
  }

  Scenario scenario_;
  sorvik1_test::RecordingNotifier current_notes_;
  sorvik1_test::RecordingNotifier legacy_notes_;
  ModuleDescriptor host_module_{nullptr, "platform", "1.0.0.0", nullptr, nullptr};
  core::ProcessDataRef data_ = core::ProcessDataRef::adopt(core::VORB_ProcessData::create("tests"));
  core::Process host_{core::PoolType{1}};
  core::VORB_ClassRegistrar registrar_;
  std::vector<VorbMain> mains_;
};

// --- the parent: runs a child under the binding report --------------------

std::string self_path;

// Which generation a library of the report belongs to: 1 current, 0
// legacy, -1 neither (the program, the C and C++ runtimes, the platform).
int generation_of(const std::string& file) {
  const std::string name = fs::path(file).filename().string();
  if (name == "libsorvik1.so" || name.rfind("libsonaro_nn_", 0) == 0) return 1;
  if (name == "libsorvik0.so" || name.rfind("libsorvik0_nn_", 0) == 0) return 0;
  return -1;
}

struct Report {
  int bindings = 0;
  int legacy_isa_to_legacy = 0;  // network libraries bound to their component
  std::vector<std::string> crossing;
};

// Lines of the form "<pid>: binding file <from> [0] to <to> [0]: normal symbol `<name>'".
Report read_report(const fs::path& dir) {
  Report r;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const std::size_t from_at = line.find("binding file ");
      const std::size_t to_at = line.find(" to ", from_at);
      if (from_at == std::string::npos || to_at == std::string::npos) continue;
      const std::string from = line.substr(from_at + 13, line.find(" [", from_at) - from_at - 13);
      const std::size_t to_end = line.find(" [", to_at + 4);
      const std::string to = line.substr(to_at + 4, to_end - to_at - 4);
      ++r.bindings;
      const int a = generation_of(from);
      const int b = generation_of(to);
      if (a >= 0 && b >= 0 && a != b) r.crossing.push_back(line);
      if (a == 0 && b == 0 && fs::path(from).filename().string().rfind("libsorvik0_nn_", 0) == 0) {
        ++r.legacy_isa_to_legacy;
      }
    }
  }
  return r;
}

class TwoComponents : public ::testing::TestWithParam<Scenario> {};

TEST_P(TwoComponents, NothingBindsAcrossTheGenerations) {
  const Scenario s = GetParam();
  const std::string model = sonaro::testing::make_archive(
      "legacy.zarc", {{"config.json", R"({"version": "v.0.5.0", "components": {"base": {}},
                                        "pipeline": {"mode": "FILE", "src": {"type": "pcm"}},
                                        "streamer_pipeline": {"mode": "STREAM", "src": {"type": "pcm"}}})"}});
  ASSERT_FALSE(model.empty());
  const fs::path dir = fs::current_path() / "bindings";
  fs::remove_all(dir);
  fs::create_directories(dir);

  std::vector<std::string> args = {self_path, "--scenario", s.legacy_first ? "legacy" : "current",
                                   s.flag == RTLD_GLOBAL ? "global" : "local", SORVIK1_LIBRARY_PATH,
                                   SORVIK0_LIBRARY_PATH, model};
  std::vector<std::string> env = {"LD_DEBUG=bindings", "LD_DEBUG_OUTPUT=" + (dir / "report").string()};
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self_path.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the scenario failed (standard error above)";

  const Report r = read_report(dir);
  EXPECT_GT(r.bindings, 1000) << "the binding report is missing or short";
  EXPECT_GT(r.legacy_isa_to_legacy, 0) << "the legacy network libraries bound nothing to their component";
  for (const std::string& line : r.crossing) ADD_FAILURE() << line;
}

INSTANTIATE_TEST_SUITE_P(OrdersAndScopes, TwoComponents,
                         ::testing::Values(Scenario{false, RTLD_LOCAL}, Scenario{true, RTLD_LOCAL},
                                           Scenario{false, RTLD_GLOBAL}, Scenario{true, RTLD_GLOBAL}),
                         [](const auto& info) {
                           return std::string(info.param.legacy_first ? "LegacyFirst" : "CurrentFirst") +
                                  (info.param.flag == RTLD_GLOBAL ? "Global" : "Local");
                         });

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--scenario") {
    const Scenario s{std::string(argv[2]) == "legacy", std::string(argv[3]) == "global" ? RTLD_GLOBAL : RTLD_LOCAL};
    return Child(s).run(argv[4], argv[5], argv[6]);
  }
  self_path = fs::canonical("/proc/self/exe").string();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
