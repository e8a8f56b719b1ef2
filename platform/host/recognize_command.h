#pragma once
// platform-host recognize: loads the component library, creates the
// provider through its class factory and a component from it, initialises
// the model and recognises every file as its own stream task, a bounded
// number of tasks at a time (task_window.h). Notifications go to `out` as
// JSON lines, engine log lines and failures to `err`. Everything is
// released and revoked before it returns.

#include <ostream>

#include "platform/host/host_options.h"

namespace platform_host {

// 0 when every file was recognised (every call succeeded; a file that ends
// without a final result from the engine, such as silence, is given an
// empty one), 1 otherwise. A file that cannot be read is reported on its
// own line and left out; the others are still recognised.
int run_recognize(const RecognizeOptions& options, std::ostream& out, std::ostream& err);

}  // namespace platform_host
