#pragma once
// How the host feeds its stream tasks: each file's samples in buffers of a
// fixed duration, taken from the files in turn so that the tasks run side
// by side; or, for file tasks, each whole file as one buffer.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "sorvik1/recognition_interfaces.h"

namespace platform_host {

struct InputFile {
  std::string path;
  std::vector<float> samples;
  int task = 0;  // the stream task recognising the file
};

// Samples in `chunk_ms` of audio at `sample_rate` (at least one).
std::size_t chunk_samples(int sample_rate, int chunk_ms);

// Paced pushing: `before` learns, ahead of each buffer, its task and how
// many samples of the task's file are in once it is; `after` runs once the
// buffer is pushed (the host waits there for the component to have
// recognised it), and a status other than 0 from it stops the pushing as a
// refused buffer does.
struct PushPacing {
  std::function<void(int task, std::size_t pushed)> before;
  std::function<std::int32_t(int task)> after;
};

// Pushes every file's samples in buffers of `chunk` samples (the last one of
// a file may be shorter), or each file as one buffer when `whole`. Stops at
// the first status other than 0 and returns it with `failed` set to the
// file; 0 when all went in.
std::int32_t push_audio(sorvik1::IRecognitionComponent& component,
                        const std::vector<InputFile>& files, std::size_t chunk, bool whole,
                        const InputFile** failed, const PushPacing* pacing = nullptr);

}  // namespace platform_host
