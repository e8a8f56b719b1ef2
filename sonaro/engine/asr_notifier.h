#pragma once
// Adapts the client's notifier to the recogniser's: converts the results and
// maps the recogniser's codes to the client's. Without a client it is
// cumulative (final results wait in the recogniser for get_result) and
// notifies nobody.

#include <memory>

#include "sonaro/core/asr_base_notifier.h"
#include "sonaro/core/callout.h"
#include "sonaro/engine/client_notifier.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

class asr_notifier_t : public sonaro::asr_base_notifier_t {
 public:
  explicit asr_notifier_t(std::shared_ptr<client_notifier_t> client_)
      : cumulative(!client_), client(std::move(client_)) {}

  void notify(int task_id, int code, sonaro::task_results_t results) override;
  // Only reads the results.
  void notify_lent(int task_id, int code, sonaro::task_results_t& results) override;
  bool is_cumulative() const override { return cumulative; }

  // Lets go of the client on the calling thread: waits for its notifications
  // on other threads, and a notification this thread is inside of (the
  // client released the engine from it) never touches the client again.
  // Later notifications reach nobody; cumulative stays as it was.
  void cut_off();

  // 1 -> 0 (final), 4 -> 1 (partial), -10 -> -2, -9 -> -3, others -> -1.
  static int client_code(int code);

 private:
  bool cumulative;
  sonaro::callout_t<client_notifier_t> client;
};

SONARO_PROFILE_END
}  // namespace sonaro_sdk
