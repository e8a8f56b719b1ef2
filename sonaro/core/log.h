#pragma once
// The engine's one process-wide log.
//
// Messages go either to an installed client handler (as the bare text, with
// the message level) or to the console and, while file output is on, to
// "<directory><app_name>.log" (INFO, DEBUG) and ".err" (ERROR) in append mode.
// Thread-safe: one mutex serialises the console and file writes. It is not
// held while the handler runs: a handler may log itself, or release the
// engine (joining threads that log too), from inside its call, and calls
// from different threads may overlap.

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "platform/files/checked_file.h"
#include "sonaro/core/callout.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

enum log_level : int { LOG_ERROR = 1, LOG_INFO = 2, LOG_DEBUG = 3 };

// Receives every message while installed; log() may be called from several
// threads at once.
class internal_log_handler_t {
 public:
  virtual ~internal_log_handler_t() = default;
  virtual void log(int level, std::string text) = 0;
};

class log_t {
 public:
  virtual ~log_t();

  static log_t& instance();

  // Writes the text that `message` holds at message level `level` (1..3).
  void write(int level, const std::stringstream& message);
  // Convenience for call sites that already have the text.
  void write(int level, const std::string& text);
  void write_banner();
  // Installs `handler` (nullptr: none). The one it replaces is destroyed
  // before this returns, once its calls on other threads have ended; a call
  // of it this thread is inside of goes on without it.
  void set_handler(std::shared_ptr<internal_log_handler_t> handler);
  // Whether a message of `message_level` would be delivered anywhere; lets
  // hot paths skip building DEBUG lines nobody receives.
  bool enabled(int message_level) const {
    const int configured = level.load();
    return configured != 0 && (has_handler_.load() || configured >= message_level);
  }
  void set_name(std::string name);
  void close_files();
  std::string time_prefix() const;

  // Configured level: 0 off, 1 errors, 2 also info, 3 and above also debug.
  // Written without the lock by the engine interface, hence atomic.
  std::atomic<int> level{2};
  // File output is on while this is at least 1.
  std::atomic<int> to_file{2};

  // Test support: where the log files go (the engine itself never sets it).
  void set_directory_for_tests(std::string directory);

 private:
  log_t();
  log_t(const log_t&) = delete;
  log_t& operator=(const log_t&) = delete;

  void write_line(int level, const std::string& text);
  void close_files_locked();

  using handler_callout_t = callout_t<internal_log_handler_t>;

  mutable std::mutex mutex_;
  files::checked_file log_file_;
  files::checked_file err_file_;
  std::string library_name_ = "Sonaro";
  std::string app_name_ = "asr";
  std::string log_name_ = "sonarolog";
  std::string directory_;
  std::shared_ptr<handler_callout_t> handler_;  // under mutex_
  std::atomic<bool> has_handler_{false};
};

// Builds a message with operator<< and writes it when the statement ends:
//   SONARO_LOG(sonaro::LOG_ERROR) << "Arc file not found";
// The operands are always evaluated; a message nobody receives builds no
// stream (a DEBUG line with debug off costs next to nothing).
class log_line_t {
 public:
  explicit log_line_t(int level) : level_(level) {
    if (log_t::instance().enabled(level)) stream_.emplace();
  }
  // Writing allocates; a line that cannot be written is lost rather than
  // thrown from a destructor, which may run while unwinding.
  ~log_line_t() {
    if (!stream_) return;
    try {
      log_t::instance().write(level_, *stream_);
    } catch (...) {
    }
  }
  log_line_t(const log_line_t&) = delete;
  log_line_t& operator=(const log_line_t&) = delete;
  template <typename T>
  log_line_t& operator<<(const T& value) {
    if (stream_) *stream_ << value;
    return *this;
  }

 private:
  int level_;
  std::optional<std::stringstream> stream_;
};

SONARO_PROFILE_END
}  // namespace sonaro

#define SONARO_LOG(level) ::sonaro::log_line_t(level)
