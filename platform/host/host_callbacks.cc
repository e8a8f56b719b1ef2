/*
 * Turns recognition results into JSON lines on the output and remembers which tasks are finished.
 * One mutex guards the maps, the finished set, the kept failure and the writing itself, so lines
 * from different threads do not mix.
 */
#include "platform/host/host_callbacks.h"

#include <exception>

#include "platform/files/stream_failure.h"
#include "platform/host/result_json.h"

namespace platform_host {

void JsonLinesNotifier::add_task(std::int32_t task, const std::string& file) {
  std::lock_guard lock(mutex_);
  files_[task] = file;
}

void JsonLinesNotifier::Notify(std::int32_t task_id, const sorvik1::RecognitionResult* result) {
  if (result == nullptr) return;
  std::lock_guard lock(mutex_);
  // A task's first run may notify before create_stream_task has returned
  // its identifier here; such a line names no file.
  const auto file = files_.find(task_id);
  // Without a recorded position the line is built with an empty optional, not with 0 seconds.
  const auto pushed = pushed_.find(task_id);
  const std::string line =
      result_json_line(file == files_.end() ? std::string() : file->second, task_id, *result,
                       pushed == pushed_.end() ? std::optional<double>() : pushed->second);
  out_ << line << '\n';
  // Flushes after the line and keeps the first failure; once one is kept, the stream is not
  // checked again.
  if (output_failure_.empty()) output_failure_ = files::stream_failure(out_, "the results to the output");
  // Recorded even when the output failed, so got_final() still turns true.
  if (result->final) finished_.insert(task_id);
}

void JsonLinesNotifier::set_pushed(std::int32_t task, double seconds) {
  std::lock_guard lock(mutex_);
  pushed_[task] = seconds;
}

std::string JsonLinesNotifier::output_failure() const {
  std::lock_guard lock(mutex_);
  return output_failure_;
}

bool JsonLinesNotifier::got_final(std::int32_t task) const {
  std::lock_guard lock(mutex_);
  return finished_.count(task) != 0;
}

}  // namespace platform_host
