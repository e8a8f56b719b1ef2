/*
 * Carries the recogniser's notifications to the client: notify passes its own copy of the results
 * to notify_lent, which converts them and maps the code within client.call.
 */
#include "sonaro/engine/asr_notifier.h"

#include <vector>

#include "sonaro/core/asr_status.h"
#include "sonaro/core/thread_lent.h"

#include "sonaro/engine/make_asr_results.h"
#include "sonaro/core/profile.h"

namespace sonaro_sdk {
SONARO_PROFILE_BEGIN

int asr_notifier_t::client_code(int code) {
  switch (code) {
    case sonaro::ASR_IDLE: return 0;  // final, the recogniser is free
    case sonaro::ASR_BUSY_STATE: return 1;  // partial
    case sonaro::ASR_INCORRECT_USE: return -2;
    case sonaro::ASR_OUT_OF_MEMORY: return -3;
    // A recogniser code without a case of its own reaches the client as -1.
    default: return -1;
  }
}

void asr_notifier_t::notify(int task_id, int code, sonaro::task_results_t results) {
  notify_lent(task_id, code, results);
}

void asr_notifier_t::notify_lent(int task_id, int code, sonaro::task_results_t& results) {
  client.call([&](client_notifier_t& target) {
    // The records of this thread's previous notification lend their storage.
    sonaro::thread_lent_t<std::vector<asr_result_t>> lent;
    std::vector<asr_result_t>& converted = lent.get();
    make_asr_results(results, task_id, converted);
    // The client gets the thread's lent vector by reference, so records it wants after notify
    // returns must be copied or moved out.
    target.notify(task_id, client_code(code), converted);
  });
}

void asr_notifier_t::cut_off() { client.let_go(); }

SONARO_PROFILE_END
}  // namespace sonaro_sdk
