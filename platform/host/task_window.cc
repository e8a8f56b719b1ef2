#include "platform/host/task_window.h"

#include <algorithm>
#include <deque>
#include <stdexcept>

#include "platform/host/audio_pusher.h"

namespace platform_host {

void run_task_window(sorvik1::IRecognitionComponent& component, const std::vector<std::string>& paths,
                     const TaskWindowOptions& options, JsonLinesNotifier& notifier,
                     const SampleReader& read, const StatusCheck& check) {
  const std::size_t bound = std::max<std::size_t>(options.open_tasks, 1);
  std::deque<InputFile> open;  // oldest first; samples dropped once pushed
  std::vector<InputFile> opening;
  std::size_t next = 0;
  while (next < paths.size() || !open.empty()) {
    opening.clear();
    while (open.size() + opening.size() < bound && next < paths.size()) {
      InputFile f{paths[next++], {}, 0};
      std::optional<std::vector<float>> samples = read(f.path);
      if (!samples) continue;
      f.samples = std::move(*samples);
      sorvik1::RecognitionRequest request(options.params.begin(), options.params.end());
      check(component.create_stream_task(&f.task, &request), "create_stream_task for " + f.path);
      notifier.add_task(f.task, f.path);
      opening.push_back(std::move(f));
    }
    // The component copies what it is pushed: the host keeps no audio of a
    // task once it is in.
    const InputFile* failed = nullptr;
    const PushPacing pacing{[&](int task, std::size_t samples) {
                              notifier.set_pushed(task, static_cast<double>(samples) / options.sample_rate);
                            },
                            [&](int task) { return component.wait_task(task); }};
    const std::int32_t pushed =
        push_audio(component, opening, options.chunk, options.whole, &failed, options.paced ? &pacing : nullptr);
    if (pushed != 0) check(pushed, "push_buffer for " + failed->path);
    for (InputFile& f : opening) {
      f.samples = {};
      open.push_back(std::move(f));
    }
    // Only files left out remained.
    if (open.empty()) break;
    const InputFile& oldest = open.front();
    check(component.end_stream(oldest.task, false), "end_stream for " + oldest.path);
    if (!notifier.got_final(oldest.task)) {
      // The engine reports no final result for audio without words; the
      // end of the file is reported for it, so every file ends in one.
      sorvik1::RecognitionResult nothing_said;
      nothing_said.final = true;
      notifier.Notify(oldest.task, &nothing_said);
    }
    open.pop_front();
  }
}

}  // namespace platform_host
