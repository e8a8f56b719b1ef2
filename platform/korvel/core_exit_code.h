#pragma once
// The platform process's exit code: the platform's services set it while
// they run, and the program that started them returns it.

#include "platform/korvel/korvel_api.h"

namespace core {

// 0 until set.
KORVEL_API int get_exit_code();
KORVEL_API void set_exit_code(int code);

}  // namespace core
