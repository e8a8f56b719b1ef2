/*
 * Wraps the filter object in four C functions around an opaque handle. blur_init builds the engine
 * from the embedded model; the caller then asks for a buffer, fills it, calls blur_process and
 * finally blur_fini.
 */
#include "blur/blur_api.h"

#include <exception>

#include "blur/blur_filter_impl.h"
#include "blur/embedded_model.h"

#define BLUR_EXPORT __attribute__((visibility("default")))

// No exception may cross into C callers: every failure becomes a null result.
extern "C" {

BLUR_EXPORT void* blur_init(void) {
  try {
    const brinell::ModelBytes model = brinell::embeddedModel();
    auto engine = brinell::BackgroundBlur::create(model.data, model.size);
    if (engine == nullptr) return nullptr;
    // Converted to the base pointer before becoming void*, because the other functions cast the
    // handle back to exactly that type.
    return static_cast<brinell::BlurFilter*>(new brinell::BlurFilterImpl(std::move(engine)));
  } catch (...) {
    return nullptr;
  }
}

BLUR_EXPORT uint8_t* blur_get_buffer(void* handle, int32_t width, int32_t height) {
  if (handle == nullptr) return nullptr;
  try {
    return static_cast<brinell::BlurFilter*>(handle)->getBuffer(width, height);
  } catch (...) {
    return nullptr;
  }
}

BLUR_EXPORT uint8_t* blur_process(void* handle) {
  if (handle == nullptr) return nullptr;
  try {
    return static_cast<brinell::BlurFilter*>(handle)->process();
  } catch (...) {
    return nullptr;
  }
}

BLUR_EXPORT void blur_fini(void* handle) {
  delete static_cast<brinell::BlurFilter*>(handle);
}

}  // extern "C"
