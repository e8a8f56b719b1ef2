/* The background blur library's C interface. Frames are packed 8-bit BGR,
   rows of width * 3 bytes, no padding. Failures are null results only. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A new handle, or null when the embedded model cannot be set up. */
void* blur_init(void);
/* The handle's input buffer for a frame of that size; valid, with its
   contents, until a call with another size or blur_fini. Null for a null
   handle or a size that is not positive or too large; the handle then has
   no buffer, and blur_process answers null until the next buffer. */
uint8_t* blur_get_buffer(void* handle, int32_t width, int32_t height);
/* Processes the frame in the input buffer. The result is valid until the next
   blur_process or blur_fini; null when no buffer was requested or this frame
   failed. */
uint8_t* blur_process(void* handle);
/* Destroys the handle; null is ignored. */
void blur_fini(void* handle);

#ifdef __cplusplus
}
#endif
