#include "platform/host/audio_pusher.h"

#include <gtest/gtest.h>

#include <numeric>
#include <utility>

namespace {

using platform_host::InputFile;

// Records push_buffer calls; every other operation is unused here.
class PushRecorder final : public sorvik1::IRecognitionComponent {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  std::int32_t initialize(const std::string&, const int&, sorvik1::IRecognitionNotifier*) override {
    return 5;
  }
  std::int32_t create_stream_task(int*, sorvik1::RecognitionRequest*) override { return 5; }
  std::int32_t push_buffer(int id, const std::vector<float>* samples) override {
    pushes.emplace_back(id, *samples);
    return id == refuse_task ? 8 : 0;
  }
  std::int32_t end_stream(int, bool) override { return 5; }
  std::int32_t change_params(int, sorvik1::RecognitionRequest*) override { return 5; }
  std::int32_t wait_task(int) override { return 5; }
  std::int32_t set_log_handler(sorvik1::IRecognitionLogHandler*) override { return 5; }
  std::int32_t load_component(const std::string&, const std::string&, const std::string&) override {
    return 5;
  }
  std::int32_t create_lm_component(std::string, std::string,
                                   const std::vector<sorvik1::RecognitionPhrase>&, bool) override {
    return 5;
  }
  std::int32_t unload_component(const std::string&, const std::string&) override { return 5; }
  std::int32_t merge(const std::string&, const std::string&, const std::string&) override {
    return 13;
  }
  std::vector<std::string> supported_versions() override { return {}; }

  std::vector<std::pair<int, std::vector<float>>> pushes;
  int refuse_task = -1;
};

std::vector<float> ramp(std::size_t n, float from) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<float> part(const std::vector<float>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST(AudioPusher, ChunkDurationInSamples) {
  EXPECT_EQ(platform_host::chunk_samples(16000, 100), 1600u);
  EXPECT_EQ(platform_host::chunk_samples(16000, 25), 400u);
  EXPECT_EQ(platform_host::chunk_samples(16000, 1), 16u);
  EXPECT_EQ(platform_host::chunk_samples(500, 1), 1u);  // never an empty buffer
}

TEST(AudioPusher, FilesTakeTurnsChunkByChunk) {
  const std::vector<InputFile> files{{"a", ramp(10, 0), 1001}, {"b", ramp(4, 100), 1002},
                                     {"c", {}, 1003}};
  PushRecorder recorder;
  ASSERT_EQ(platform_host::push_audio(recorder, files, 4, false, nullptr), 0);
  const std::vector<std::pair<int, std::vector<float>>> expected{
      {1001, part(files[0].samples, 0, 4)},
      {1002, files[1].samples},
      {1001, part(files[0].samples, 4, 4)},
      {1001, part(files[0].samples, 8, 2)}};
  EXPECT_EQ(recorder.pushes, expected);
}

TEST(AudioPusher, FileTaskPushesEachWholeFileOnce) {
  const std::vector<InputFile> files{{"a", ramp(10, 0), 1}, {"b", ramp(3, 50), 2}};
  PushRecorder recorder;
  ASSERT_EQ(platform_host::push_audio(recorder, files, 4, true, nullptr), 0);
  const std::vector<std::pair<int, std::vector<float>>> expected{{1, files[0].samples},
                                                                 {2, files[1].samples}};
  EXPECT_EQ(recorder.pushes, expected);
}

TEST(AudioPusher, StopsAtTheFirstRefusalAndNamesTheFile) {
  const std::vector<InputFile> files{{"a", ramp(8, 0), 1}, {"b", ramp(8, 0), 2}};
  PushRecorder recorder;
  recorder.refuse_task = 2;
  const InputFile* failed = nullptr;
  EXPECT_EQ(platform_host::push_audio(recorder, files, 4, false, &failed), 8);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->path, "b");
  EXPECT_EQ(recorder.pushes.size(), 2u);
}

}  // namespace
