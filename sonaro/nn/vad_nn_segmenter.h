#pragma once
// The segment decisions of the neural voice activity detector, apart from
// the network: it takes one row with its speech decision at a time, keeps
// the smoothing windows, the lead-in rows and the open segment, and says
// which rows to release with which state. One stream, one thread.

#include <cstdint>
#include <deque>
#include <vector>
#include "sonaro/core/current_generation_only.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

using vad_row_t = std::vector<float>;
using vad_rows_t = std::vector<vad_row_t>;

// Settings, in frames of the input stream unless said otherwise.
struct vad_nn_settings_t {
  int32_t mode = 0;                  // task mode: 1 VAD, 2 STREAM, 3 STREAMER, other values release nothing at an end
  int32_t final_timeout = 30;        // decision window
  int32_t pre_final_timeout = -1;    // pre-final decision window; below 1: no pre-final detector
  int32_t tail = 30;                 // lead-in rows kept before a segment opens
  int32_t min_block = 0;             // fewest unreleased rows worth a release during a segment; below 1: any
  int32_t fixed_block = 0;           // most rows of one release during a segment; 0: no limit
  int32_t warning = 0;               // released + pending rows after which the window is halved; 0: never
  int32_t cut = 0;                   // released + pending rows after which the segment is cut; 0: never
  int32_t final_warning = 0;         // segment length after which a cut or pre-final end is final; 0: never
  int32_t final_cut = 0;             // segment length after which the segment is cut; 0: never
  float voiced_threshold = 0.2f;     // window speech share that opens a segment
  float unvoiced_threshold = 0.9f;   // window non-speech share that closes it
  bool rescoring = false;            // also release the whole segment at its end
};

// Rows released by one call, and the state flag they carry (2, 4 or 32).
struct vad_release_t {
  vad_rows_t rows;
  int state = 2;
};

class vad_nn_segmenter_t {
 public:
  // Back to the start of a stream (settings kept), decision windows refilled.
  void reset();
  // The decision windows at their full length, filled with non-speech.
  void refill_windows();

  // Starts the rows of one call: the per-row events of the previous call are
  // forgotten.
  void begin_call();
  // One row with its decision; `index` is the row's place among the rows of
  // this call. True when the row ends the segment.
  bool push(const vad_row_t& row, bool speech, int32_t index);
  // Rows that the network never saw join the segment (end of input).
  void append_unprocessed(vad_rows_t rows);
  // The release of a call: at an end (`input_final` or `segment_end`) the
  // rest of the segment with state 4 or 32, otherwise the next block, state 2.
  vad_release_t release(bool input_final, bool segment_end);

  vad_nn_settings_t settings;

  int32_t emitted = 0;         // rows of the current segment already released
  int32_t segment_length = 0;  // rows in the current segment, across pre-final ends
  int32_t frame_counter = 0;   // rows pushed since reset
  int32_t segment_start = -1;  // stream position of the segment's first row
  int32_t window = 0;          // current decision window (halved after a warning)
  int32_t pre_final_window = -1;
  bool last_decision = false;
  bool in_speech = false;
  bool pre_final_speech = false;
  vad_rows_t segment_rows;
  std::deque<vad_row_t> recent_rows;
  vad_rows_t rescoring_rows;
  std::deque<int32_t> decisions;
  std::deque<int32_t> pre_final_decisions;

 private:
  void apply_warning(int32_t index);
  void update_pre_final(bool speech, bool cut);
  void open_segment();
  void close_segment(bool cut, bool final_cut, bool pre_final_event);
  vad_rows_t next_block();
  vad_rows_t segment_rest();

  // Events of the last row pushed in this call.
  bool pre_final_event_ = false;
  bool forced_final_ = false;
};

SONARO_PROFILE_END
}  // namespace sonaro
