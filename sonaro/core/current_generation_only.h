#pragma once
// Included by a shared header whose class only the current generation
// builds: the legacy generation leaves its file out, or writes the class
// anew in its own sources. A legacy file that reaches such a header fails
// to compile instead of binding the current class.

#include "sonaro/core/profile.h"

static_assert(!SONARO_LEGACY, "this header is of the current generation only");
