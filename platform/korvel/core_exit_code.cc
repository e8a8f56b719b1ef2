/*
 * Keeps one atomic int; a reader that sees a code also sees what its setter wrote before.
 */
#include "platform/korvel/core_exit_code.h"

#include <atomic>

namespace core {

namespace {
std::atomic<int> exit_code{0};
}  // namespace

int get_exit_code() { return exit_code.load(std::memory_order_acquire); }
void set_exit_code(int code) { exit_code.store(code, std::memory_order_release); }

}  // namespace core
