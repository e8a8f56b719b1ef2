/* The C interface over the tiny model of tools/kolvar/make_tiny_model.py
 * (22050 Hz, hop 16, chunks of 4 decoder steps, 3 steps per symbol plus one,
 * no full stop in the alphabet). Runs in an empty working directory. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kolvar/capi/kolvar_tts.h"

static int failures = 0;

/* A failed check is counted and the test runs on, so later lines must cope with a value that an
   earlier check found wrong. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

static int same_text(const char* a, const char* b) { return a != NULL && strcmp(a, b) == 0; }

/* Every chunk of the stream; returns the number of calls, sizes in sizes[]. */
static int drain(tts_stream_handle* s, int* sizes, int max, float** all, int* total) {
  int calls = 0;
  *total = 0;
  /* An answer of -1 ends the loop just as 1 does, and the bound on calls keeps the writes to
     sizes[] inside the caller's array. */
  while (tts_stream_empty(s) == 0 && calls < max) {
    /* An impossible count, so a call that leaves it unwritten shows up in sizes[]. */
    int count = -7;
    const float* samples = tts_synthesize_chunk(s, &count);
    sizes[calls++] = count;
    if (all) {
      *all = realloc(*all, sizeof(float) * (size_t)(*total + count + 1));
      if (count > 0) memcpy(*all + *total, samples, sizeof(float) * (size_t)count);
    }
    *total += count;
  }
  return calls;
}

static void missing_config_and_last_error(void) {
  tts_pipeline_handle* p = NULL;
  mkdir("empty_model", 0700);
  CHECK(tts_create_pipeline(&p, "empty_model") == -1);
  /* The handle is allocated before the model is loaded, so a failed create still hands one out,
     and the caller has to delete it. */
  CHECK(p != NULL);
  CHECK(same_text(tts_last_error(), "config.json does not exist"));
  /* A failed handle answers failures, not crashes. */
  CHECK(tts_pipeline_sample_rate(p) == -1);
  CHECK(same_text(tts_last_error(), "Invalid pipeline handle."));
  tts_stream_handle* s = NULL;
  /* The stream handle is likewise made before the pipeline is checked, so this failure leaves an
     empty stream for the calls below. */
  CHECK(tts_create_stream(p, &s, "ab") == -1);
  CHECK(s != NULL);
  CHECK(tts_stream_empty(s) == -1);
  CHECK(tts_stream_sample_rate(s) == -1);
  int count = 5;
  /* The count is zeroed before the handle is looked at, which is why the 5 does not survive the
     failure. */
  CHECK(tts_synthesize_chunk(s, &count) == NULL && count == 0);
  CHECK(same_text(tts_last_error(), "Invalid stream handle."));
  tts_delete_stream(s);
  tts_delete_pipeline(p);
  /* Kept through deletes, cleared by a successful create. */
  CHECK(same_text(tts_last_error(), "Invalid stream handle."));
  /* Create discards the last error before it does anything else; the deletes above never touch it. */
  CHECK(tts_create_pipeline(&p, TINY_MODEL_DIR) == 0);
  CHECK(tts_last_error() == NULL);
  CHECK(tts_pipeline_sample_rate(p) == 22050);
  tts_delete_pipeline(p);
  tts_delete_pipeline(NULL);
  tts_delete_stream(NULL);
}

static void streams(void) {
  tts_pipeline_handle* p = NULL;
  CHECK(tts_create_pipeline(&p, TINY_MODEL_DIR) == 0);
  /* Three steps per symbol plus one give "ab" 7 frames: the first chunk decodes 4 and releases 3,
     the second releases the held one with the remaining 3. A pause of 100 ms at 22050 Hz is 2205
     samples, delivered at the front of the next chunk. */
  struct { const char* text; int calls; int sizes[4]; } cases[] = {
      {"", 1, {0}},
      {"a", 1, {4 * 16}},                   /* ends in its first chunk */
      {"ab", 2, {3 * 16, 4 * 16}},          /* 7 frames: one held back for the cross-fade */
      {"a<|sil_100|>b", 2, {64, 2205 + 64}},
      {"\xd0\xb6\xd0\xb6.<|sil_100|>a", 2, {0, 2205 + 64}},  /* no symbol: count 0, not empty */
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    tts_stream_handle* s = NULL;
    CHECK(tts_create_stream(p, &s, cases[i].text) == 0);
    CHECK(tts_stream_sample_rate(s) == 22050);
    int sizes[8] = {0}, total = 0;
    float* all = NULL;
    /* Room for 8 calls is more than any case expects, so a surplus chunk appears as a wrong number
       of calls. */
    const int calls = drain(s, sizes, 8, &all, &total);
    if (calls != cases[i].calls) fprintf(stderr, "text %zu: %d calls\n", i, calls);
    CHECK(calls == cases[i].calls);
    for (int c = 0; c < calls && c < 4; ++c) CHECK(sizes[c] == cases[i].sizes[c]);
    /* In the case with a pause between two symbols, samples 64 to 2268 must be pure silence and
       sample 2269 the first of the second symbol. */
    if (i == 3) {
      for (int k = 64; k < 64 + 2205; ++k) CHECK(all[k] == 0.0f);
      CHECK(all[64 + 2205] != 0.0f);
    }
    free(all);
    /* After the end: count 0, still empty. */
    int count = 9;
    tts_synthesize_chunk(s, &count);
    CHECK(count == 0);
    CHECK(tts_stream_empty(s) == 1);
    tts_delete_stream(s);
  }
  tts_delete_pipeline(p);
}

static void pipeline_deleted_before_its_streams(void) {
  tts_pipeline_handle* p = NULL;
  tts_stream_handle *s1 = NULL, *s2 = NULL;
  CHECK(tts_create_pipeline(&p, TINY_MODEL_DIR) == 0);
  CHECK(tts_create_stream(p, &s1, "ab") == 0);
  CHECK(tts_create_stream(p, &s2, "a") == 0);
  /* Only the caller's handle goes here; both streams must still synthesize in full, so they may
     not depend on it. */
  tts_delete_pipeline(p);
  int sizes[8], total = 0;
  CHECK(drain(s1, sizes, 8, NULL, &total) == 2 && total == 7 * 16);
  tts_delete_stream(s1);
  /* The second stream is drained after the first is deleted, so neither may rely on the other. */
  CHECK(drain(s2, sizes, 8, NULL, &total) == 1 && total == 4 * 16);
  CHECK(tts_stream_sample_rate(s2) == 22050);
  tts_delete_stream(s2);
}

static void failing_text_reports_and_ends(void) {
  tts_pipeline_handle* p = NULL;
  tts_stream_handle* s = NULL;
  CHECK(tts_create_pipeline(&p, TINY_MODEL_DIR) == 0);
  /* The byte 0xff never occurs in UTF-8, yet create accepts the text: the failure comes with the
     first chunk. */
  CHECK(tts_create_stream(p, &s, "a\xff") == 0);
  int count = 3;
  CHECK(tts_synthesize_chunk(s, &count) == NULL && count == 0);
  CHECK(tts_last_error() != NULL);
  /* A stream that failed reports its end, so a caller looping until empty stops instead of meeting
     the same failure forever. */
  CHECK(tts_stream_empty(s) == 1);
  tts_delete_stream(s);
  tts_delete_pipeline(p);
}

/* NULL means failure, and only that: a chunk without samples answers an
 * address even while the last error still holds an older call's failure. */
static void empty_chunks_are_told_apart_from_failures(void) {
  static const char* const texts[] = {"", "\xd0\xb6\xd0\xb6.<|sil_100|>a"}; /* both start with 0 samples */
  tts_pipeline_handle* p = NULL;
  CHECK(tts_create_pipeline(&p, TINY_MODEL_DIR) == 0);
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    tts_stream_handle* s = NULL;
    CHECK(tts_create_stream(p, &s, texts[i]) == 0);
    int count = 5;
    /* Plants an old error on purpose. Synthesizing does not clear it, so afterwards only the
       returned address can tell success from failure. */
    CHECK(tts_synthesize_chunk(NULL, &count) == NULL && count == 0);
    CHECK(same_text(tts_last_error(), "Invalid stream handle."));
    count = 5;
    CHECK(tts_synthesize_chunk(s, &count) != NULL);
    CHECK(count == 0);
    /* The empty text is finished by its one empty chunk, while the other still has its pause and
       last symbol to deliver. */
    CHECK(tts_stream_empty(s) == (i == 0 ? 1 : 0));
    tts_delete_stream(s);
  }
  tts_delete_pipeline(p);
}

static void only_the_interface_is_exported(void) {
  /* RTLD_NOLOAD loads nothing: it yields a handle only if the library is already in the process,
     and that reference is given back by dlclose. */
  void* self = dlopen("libkolvar.so", RTLD_NOW | RTLD_NOLOAD);
  CHECK(self != NULL);
  if (self == NULL) return;
  CHECK(dlsym(self, "tts_last_error") != NULL);
  /* Mangled names of internal C++ functions. The successful lookup above shows that the handle
     works, so null here means the name is not exported. */
  CHECK(dlsym(self, "_ZN3tts8pipeline15create_pipelineERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE") == NULL);
  CHECK(dlsym(self, "_ZN3tts5model9Tacotron24loadERKNS_2io11ModelReaderERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE") == NULL);
  dlclose(self);
}

int main(void) {
  missing_config_and_last_error();
  streams();
  pipeline_deleted_before_its_streams();
  failing_text_reports_and_ends();
  empty_chunks_are_told_apart_from_failures();
  only_the_interface_is_exported();
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  else printf("all checks passed\n");
  /* The count itself is not returned because an exit status keeps only 8 bits, and 256 failures
     would read as success. */
  return failures ? 1 : 0;
}
