#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolvar/capi/kolvar_tts.h"
#include "kolvar/pipeline/tts_pipeline.h"

#define KOLVAR_EXPORT extern "C" __attribute__((visibility("default")))

struct tts_pipeline_handle {
  std::shared_ptr<tts::pipeline::TTSPipeline> pipeline;  // empty when the build failed
};

struct tts_stream_handle {
  std::unique_ptr<tts::pipeline::TTSStream> stream;  // empty when the build failed
  std::vector<float> samples;                        // storage reused from call to call
};

namespace {

// Thread-local so that concurrent callers neither race on it nor invalidate
// each other's pointers.
thread_local std::optional<std::string> last_error;
// Answered when there was no memory left to copy the error's text.
constexpr const char* kOutOfMemory = "Out of memory.";
thread_local bool last_error_out_of_memory = false;

void discard_last_error() noexcept {
  last_error.reset();
  last_error_out_of_memory = false;
}

void record_last_error(const char* text) noexcept {
  discard_last_error();
  try {
    last_error = text;
  } catch (...) {
    last_error_out_of_memory = true;
  }
}

// Runs f; any exception becomes the last error and `failure` the answer, so
// nothing unwinds into C.
template <typename F, typename R>
R guarded(F&& f, R failure) noexcept {
  try {
    return f();
  } catch (const std::exception& e) {
    record_last_error(e.what());
  } catch (...) {
    record_last_error("Unknown error.");
  }
  return failure;
}

template <typename Handle>
Handle& require(Handle* handle, bool usable, const char* what) {
  if (handle == nullptr || !usable) throw std::invalid_argument(what);
  return *handle;
}

}  // namespace

KOLVAR_EXPORT int tts_create_pipeline(tts_pipeline_handle** out, const char* model_directory) {
  discard_last_error();
  return guarded(
      [&] {
        if (out == nullptr || model_directory == nullptr) throw std::invalid_argument("Invalid argument.");
        *out = nullptr;
        *out = new tts_pipeline_handle;
        (*out)->pipeline = tts::pipeline::create_pipeline(std::string(model_directory));
        return 0;
      },
      -1);
}

KOLVAR_EXPORT void tts_delete_pipeline(tts_pipeline_handle* pipeline) { delete pipeline; }

KOLVAR_EXPORT int tts_pipeline_sample_rate(tts_pipeline_handle* pipeline) {
  discard_last_error();
  return guarded(
      [&] {
        return require(pipeline, pipeline && pipeline->pipeline, "Invalid pipeline handle.").pipeline->sample_rate();
      },
      -1);
}

KOLVAR_EXPORT int tts_create_stream(tts_pipeline_handle* pipeline, tts_stream_handle** out, const char* text) {
  discard_last_error();
  return guarded(
      [&] {
        if (out == nullptr || text == nullptr) throw std::invalid_argument("Invalid argument.");
        *out = nullptr;
        *out = new tts_stream_handle;
        auto& p = require(pipeline, pipeline && pipeline->pipeline, "Invalid pipeline handle.");
        (*out)->stream = p.pipeline->create_stream(std::string(text));
        return 0;
      },
      -1);
}

KOLVAR_EXPORT void tts_delete_stream(tts_stream_handle* stream) { delete stream; }

KOLVAR_EXPORT int tts_stream_empty(tts_stream_handle* stream) {
  return guarded(
      [&] { return require(stream, stream && stream->stream, "Invalid stream handle.").stream->empty() ? 1 : 0; },
      -1);
}

KOLVAR_EXPORT int tts_stream_sample_rate(tts_stream_handle* stream) {
  return guarded(
      [&] { return require(stream, stream && stream->stream, "Invalid stream handle.").stream->sample_rate(); }, -1);
}

KOLVAR_EXPORT const float* tts_synthesize_chunk(tts_stream_handle* stream, int* count) {
  if (count != nullptr) *count = 0;
  return guarded(
      [&]() -> const float* {
        if (count == nullptr) throw std::invalid_argument("Invalid argument.");
        auto& s = require(stream, stream && stream->stream, "Invalid stream handle.");
        s.samples.clear();
        s.stream->synthesize(s.samples);
        *count = static_cast<int>(s.samples.size());
        // NULL means failure, also when the last error is an older call's: a
        // chunk without samples still answers a valid address.
        static constexpr float kNoSamples = 0.0f;
        return s.samples.empty() ? &kNoSamples : s.samples.data();
      },
      static_cast<const float*>(nullptr));
}

KOLVAR_EXPORT const char* tts_last_error(void) {
  if (last_error_out_of_memory) return kOutOfMemory;
  return last_error ? last_error->c_str() : nullptr;
}
