/* kolvar-synth MODEL_DIR TEXT OUT.wav
 * Synthesises TEXT through libkolvar.so and writes mono 32-bit float WAV. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kolvar/capi/kolvar_tts.h"

/* Shifting puts the lowest byte first whatever the byte order of the machine: 50 becomes 32 00 00
   00 in hex. */
static void put_u32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static void put_u16(unsigned char* p, uint16_t v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
}

/* IEEE float format (3) with the fact chunk non-PCM data needs; little-endian. */
static int write_wav(const char* path, const float* samples, uint32_t count, uint32_t rate) {
  /* The 58 bytes are 12 for the RIFF header and WAVE tag, 26 for the fmt chunk, 12 for the fact
     chunk and 8 for the data chunk's header. */
  unsigned char h[58];
  const uint32_t bytes = count * 4u;
  memcpy(h, "RIFF", 4);
  /* The RIFF size leaves out its own first 8 bytes, so it is 58 - 8 = 50 plus the sample bytes. */
  put_u32(h + 4, 50u + bytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  put_u32(h + 16, 18);
  put_u16(h + 20, 3);
  put_u16(h + 22, 1);
  put_u32(h + 24, rate);
  put_u32(h + 28, rate * 4u);
  put_u16(h + 32, 4);
  put_u16(h + 34, 32);
  put_u16(h + 36, 0);
  memcpy(h + 38, "fact", 4);
  put_u32(h + 42, 4);
  put_u32(h + 46, count);
  memcpy(h + 50, "data", 4);
  put_u32(h + 54, bytes);
  FILE* f = fopen(path, "wb");
  if (f == NULL) return -1;
  int ok = fwrite(h, 1, sizeof h, f) == sizeof h;
  for (uint32_t i = 0; ok && i < count; ++i) {
    unsigned char b[4];
    uint32_t v;
    memcpy(&v, &samples[i], 4);
    put_u32(b, v);
    ok = fwrite(b, 1, 4, f) == 4;
  }
  /* fclose comes first in the condition so that the file is closed after a failed write too; it
     can also report an error in flushing buffered data. */
  return fclose(f) == 0 && ok ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s MODEL_DIR TEXT OUT.wav\n", argv[0]);
    return 2;
  }
  tts_pipeline_handle* pipeline = NULL;
  tts_stream_handle* stream = NULL;
  int status = 1;
  float* audio = NULL;
  size_t total = 0;
  if (tts_create_pipeline(&pipeline, argv[1]) != 0 || tts_create_stream(pipeline, &stream, argv[2]) != 0) {
    fprintf(stderr, "kolvar-synth: %s\n", tts_last_error());
    goto done;
  }
  while (tts_stream_empty(stream) == 0) {
    int count = 0;
    const float* chunk = tts_synthesize_chunk(stream, &count);
    /* A NULL chunk ends the run only when there is an error text as well; without one the loop
       asks the stream again. */
    if (chunk == NULL && tts_last_error() != NULL) {
      fprintf(stderr, "kolvar-synth: %s\n", tts_last_error());
      goto done;
    }
    if (count > 0) {
      /* The new pointer is kept apart until it is known to be good, since a failed realloc leaves
         the old block allocated and the cleanup must still free it. */
      float* grown = realloc(audio, sizeof(float) * (total + (size_t)count));
      if (grown == NULL) goto done;
      audio = grown;
      memcpy(audio + total, chunk, sizeof(float) * (size_t)count);
      total += (size_t)count;
    }
  }
  /* The size is tested before total is narrowed to 32 bits. The largest total let through,
     1073741773 samples, gives a RIFF size of 4294967142, which still fits. */
  if (total > UINT32_MAX / 4u - 50u || write_wav(argv[3], audio, (uint32_t)total, (uint32_t)tts_stream_sample_rate(stream)) != 0) {
    fprintf(stderr, "kolvar-synth: cannot write %s\n", argv[3]);
    goto done;
  }
  printf("%zu samples at %d Hz written to %s\n", total, tts_stream_sample_rate(stream), argv[3]);
  status = 0;
/* Success and failure both end here, with status still 1 unless the file was written. The stream
   goes before the pipeline it was made from. */
done:
  free(audio);
  tts_delete_stream(stream);
  tts_delete_pipeline(pipeline);
  return status;
}
