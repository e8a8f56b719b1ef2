#pragma once
// How the host runs many files through a component: each file is its own
// stream task, at most a bounded number of tasks are open at a time, and a
// file is read only when its task opens and dropped when its task ends, so
// the host's memory follows the bound, not the number of files. Tasks end
// in the order of the files, so their final results come out in that
// order, as when every task is opened at once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/host_callbacks.h"
#include "sorvik1/recognition_interfaces.h"

namespace platform_host {

struct TaskWindowOptions {
  std::size_t open_tasks = 2;  // tasks open at a time, at least 1
  std::size_t chunk = 1600;    // samples per pushed buffer, at least 1
  bool whole = false;          // push each file as one buffer instead
  // Wait after every buffer until the component has recognised it, and
  // mark each result with the seconds of its file pushed by then.
  bool paced = false;
  int sample_rate = 16000;     // of the samples, for the marks
  // Recognition parameters of every task.
  std::map<std::string, std::string> params;
};

// The samples of one file, or nothing for a file that cannot be read: the
// reader has said why, the file is left out and the run goes on. Throws to
// stop the run.
using SampleReader = std::function<std::optional<std::vector<float>>(const std::string& path)>;
// Called with every status a component operation returns and what was
// done ("push_buffer for a.wav"); throws when the status is a failure.
using StatusCheck = std::function<void(std::int32_t status, const std::string& what)>;

// Recognises `paths` in order: opens tasks up to the bound (reading each
// file as its task opens), pushes their audio in buffers taken from the new
// tasks in turn, then ends the oldest task, which makes room for the next
// file. A file `read` gives nothing for gets no task. A task that ends
// without a final result (audio without words) gets an empty one. Throws
// whatever `read` and `check` throw; tasks still open then are left to the
// component.
void run_task_window(sorvik1::IRecognitionComponent& component, const std::vector<std::string>& paths,
                     const TaskWindowOptions& options, JsonLinesNotifier& notifier,
                     const SampleReader& read, const StatusCheck& check);

}  // namespace platform_host
