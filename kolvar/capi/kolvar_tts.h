/* The synthesis library's C interface (libkolvar.so). Build a pipeline from
 * a model directory, open a stream per text, call tts_synthesize_chunk until
 * tts_stream_empty answers 1, then delete both handles in any order.
 *
 * Failures answer -1 (or NULL with a count of 0) and record a last-error
 * text. The last error is thread-local: each thread sees only what its own
 * calls recorded, and the text stays valid until that thread's next call
 * that records or discards one. A handle is used by one thread at a time. */
#ifndef KOLVAR_TTS_H
#define KOLVAR_TTS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tts_pipeline_handle tts_pipeline_handle;
typedef struct tts_stream_handle tts_stream_handle;

/* Discards the last error. Stores a new handle in *out, also on failure
 * (then an empty one, only to be deleted; NULL when there was no memory for
 * one). 0 on success, -1 on failure. */
int tts_create_pipeline(tts_pipeline_handle** out, const char* model_directory);
/* NULL is allowed. The pipeline lives on while streams of it remain. */
void tts_delete_pipeline(tts_pipeline_handle* pipeline);
/* Discards the last error. Hz, or -1 for an empty handle. */
int tts_pipeline_sample_rate(tts_pipeline_handle* pipeline);
/* Discards the last error. A stream for the UTF-8 text with the default
 * speaker; *out as for tts_create_pipeline. 0 on success, -1 on failure. */
int tts_create_stream(tts_pipeline_handle* pipeline, tts_stream_handle** out, const char* text);
/* NULL is allowed. */
void tts_delete_stream(tts_stream_handle* stream);
/* 1 when nothing more will come, 0 otherwise, -1 on failure. */
int tts_stream_empty(tts_stream_handle* stream);
/* Hz, or -1 on failure. */
int tts_stream_sample_rate(tts_stream_handle* stream);
/* The next *count mono float samples, owned by the handle and valid until its
 * next tts_synthesize_chunk or deletion. Never NULL on success, also when
 * *count is 0 (then nothing is to be read there); a count of 0 with the
 * stream not empty means "call again". On failure, and only then: NULL,
 * *count 0, a new last error, and the stream has moved past what failed. */
const float* tts_synthesize_chunk(tts_stream_handle* stream, int* count);
/* The last error of this thread, or NULL. */
const char* tts_last_error(void);

#ifdef __cplusplus
}
#endif

#endif
