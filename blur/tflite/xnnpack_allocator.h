// The allocator XNNPACK is set up with. XNNPACK writes through some allocation
// results it never checks (its memory planner's), so a shortage must not
// reach it as null: it unwinds out of XNNPACK as std::bad_alloc instead, and
// XnnpackCall frees what XNNPACK had allocated during the call.
#pragma once

#include <xnnpack.h>

namespace tflite {

const xnn_allocator* XnnpackAllocator();

void BeginXnnpackCall();
// Every block XNNPACK allocated since BeginXnnpackCall and still holds is
// freed when the call failed, kept otherwise.
void EndXnnpackCall(bool failed);

// Runs one XNNPACK call that builds something; when an allocation fails
// inside it, nothing it had built is left behind.
template <class F>
xnn_status XnnpackCall(F&& call) {
  BeginXnnpackCall();
  try {
    const xnn_status status = call();
    EndXnnpackCall(false);
    return status;
  } catch (...) {
    EndXnnpackCall(true);
    throw;
  }
}

}  // namespace tflite
