/*
 * Formats log lines and routes each message to one of two ends. write() picks the route under the
 * mutex: with no handler installed, write_line() puts the line in a file and on the console while
 * the lock is held; otherwise the handler is called after unlocking. Files open lazily at the
 * first line that needs them, so closing them is enough to make the next line reopen them under
 * the current settings.
 */
#include "sonaro/core/log.h"

#include <ctime>
#include <iostream>
#include <utility>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

const char* level_word(int level) {
  switch (level) {
    case LOG_ERROR: return "ERROR";
    case LOG_INFO: return "INFO";
    case LOG_DEBUG: return "DEBUG";
    default: return "";
  }
}

}  // namespace

log_t::log_t() = default;

// The handler is moved out under the lock but released only after unlocking, because its
// destructor may run code that needs the mutex.
log_t::~log_t() {
  std::shared_ptr<handler_callout_t> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    close_files_locked();
    handler = std::move(handler_);
  }
}

log_t& log_t::instance() {
  static log_t log;
  return log;
}

void log_t::write(int message_level, const std::stringstream& message) {
  for (;;) {
    std::shared_ptr<handler_callout_t> handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Level 0 silences the handler too. Other levels filter only in write_line(): at level 1 an
      // INFO message still reaches a handler but not the console.
      if (level.load() == 0) return;
      if (!handler_) {
        write_line(message_level, message.str());
        return;
      }
      handler = handler_;
    }
    // Outside the lock: the handler may log, or let go of itself, and wait
    // for threads that log meanwhile.
    if (handler->call([&](internal_log_handler_t& h) { h.log(message_level, message.str()); })) return;
    // Replaced since: the line goes to the handler installed now.
  }
}

void log_t::write(int message_level, const std::string& text) {
  std::stringstream s;
  s << text;
  write(message_level, s);
}

void log_t::write_line(int message_level, const std::string& text) {
  if (message_level < LOG_ERROR || message_level > LOG_DEBUG) return;
  // At level 2 a DEBUG line (3) stops here; level 5 lets all three kinds through.
  if (level.load() < message_level) return;

  std::stringstream line;
  line << time_prefix() << level_word(message_level) << ": " << text << std::endl;
  const std::string s = line.str();

  const bool error = message_level == LOG_ERROR;
  if (to_file.load() >= 1) {
    files::checked_file& file = error ? err_file_ : log_file_;
    // Read before opening, so that a failure in this very call still counts as new and is
    // reported.
    const bool failed_before = !file.failure().empty();
    if (!file.is_open() && !failed_before) {
      file.open(directory_ + app_name_ + (error ? ".err" : ".log"), files::checked_file::mode::append);
    }
    if (!file.write(s) || !file.flush()) {
      // Said once, on the console; the file stays closed to later lines.
      if (!failed_before) std::cerr << time_prefix() << "ERROR: log file " << file.failure() << std::endl;
    }
  }
  (error ? std::cerr : std::cout) << s;
}

void log_t::write_banner() {
#if SONARO_LEGACY
  const std::string version = "v." + std::to_string(0) + "." + std::to_string(11) + "." + std::to_string(6);
#else
  const std::string version = "v." + std::to_string(1) + "." + std::to_string(1) + "." + std::to_string(6);
#endif
  write(LOG_INFO, "Speech recognition engine: Sonaro ASR Library " + version);
}

void log_t::set_handler(std::shared_ptr<internal_log_handler_t> handler) {
  std::shared_ptr<handler_callout_t> next;
  if (handler) next = std::make_shared<handler_callout_t>(std::move(handler));
  std::shared_ptr<handler_callout_t> replaced;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replaced = std::exchange(handler_, std::move(next));
    has_handler_ = handler_ != nullptr;
  }
  // Must stay outside the lock: this waits for calls on other threads, and those may be waiting
  // for the mutex to log.
  if (replaced) replaced->let_go();
}

void log_t::set_name(std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_name_ = std::move(name);
  close_files_locked();
}

void log_t::close_files() {
  std::lock_guard<std::mutex> lock(mutex_);
  close_files_locked();
}

// The caller holds mutex_, which is not recursive, so locking here would deadlock.
void log_t::close_files_locked() {
  for (files::checked_file* f : {&log_file_, &err_file_}) {
    if (f->ok()) {
      f->write("\n");
      if (!f->commit()) std::cerr << time_prefix() << "ERROR: log file " << f->failure() << std::endl;
    }
    // A file that failed is tried afresh after a new name.
    *f = files::checked_file();
  }
}

std::string log_t::time_prefix() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[80];
  // strftime gives 0 when the result does not fit, leaving the buffer unspecified; building from n
  // then yields an empty stamp.
  const size_t n = std::strftime(buffer, sizeof buffer, "[%Y-%m-%d %X]", &local);
  return std::string(buffer, n) + " " + library_name_ + ": ";
}

void log_t::set_directory_for_tests(std::string directory) {
  std::lock_guard<std::mutex> lock(mutex_);
  close_files_locked();
  directory_ = std::move(directory);
}

SONARO_PROFILE_END
}  // namespace sonaro
