#include "sonaro/nn/vad_nn_segmenter.h"

#include <algorithm>
#include <iterator>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Drops the oldest entries while more than `limit` remain; a limit below 0
// empties the queue.
template <typename Queue>
void keep_last(Queue& queue, int32_t limit) {
  while (!queue.empty() && static_cast<int64_t>(queue.size()) > limit) queue.pop_front();
}

void refill(std::deque<int32_t>& queue, int32_t count) {
  queue.assign(static_cast<size_t>(std::max(count, 0)), 0);
}

// Share of speech in the queue; false for an empty queue, which has none.
bool speech_share(const std::deque<int32_t>& queue, float& share) {
  if (queue.empty()) return false;
  int64_t sum = 0;
  for (int32_t d : queue) sum += d;
  share = static_cast<float>(sum) / static_cast<float>(queue.size());
  return true;
}

void append(vad_rows_t& to, const vad_rows_t& rows) { to.insert(to.end(), rows.begin(), rows.end()); }

}  // namespace

void vad_nn_segmenter_t::refill_windows() {
  window = settings.final_timeout;
  refill(decisions, window);
  pre_final_window = settings.pre_final_timeout;
  if (pre_final_window > 0) refill(pre_final_decisions, pre_final_window);
}

void vad_nn_segmenter_t::reset() {
  emitted = 0;
  segment_length = 0;
  frame_counter = 0;
  segment_start = 0;
  segment_rows.clear();
  recent_rows.clear();
  rescoring_rows.clear();
  in_speech = false;
  last_decision = false;
  pre_final_speech = false;
  refill_windows();
  begin_call();
}

void vad_nn_segmenter_t::begin_call() {
  pre_final_event_ = false;
  forced_final_ = false;
}

void vad_nn_segmenter_t::apply_warning(int32_t index) {
  if (settings.warning <= 0 || settings.warning >= emitted + index) return;
  if (settings.pre_final_timeout < 1)
    window = settings.final_timeout / 2;
  else
    pre_final_window = settings.pre_final_timeout / 2;
}

void vad_nn_segmenter_t::update_pre_final(bool speech, bool cut) {
  pre_final_event_ = false;
  if (settings.pre_final_timeout <= 0) return;
  pre_final_decisions.push_back(speech ? 1 : 0);
  keep_last(pre_final_decisions, pre_final_window);
  float share = 0.0f;
  const bool known = speech_share(pre_final_decisions, share);
  if (!pre_final_speech) {
    if (known && share >= settings.voiced_threshold) pre_final_speech = true;
    return;
  }
  if (known && 1.0f - share >= settings.unvoiced_threshold) {
    pre_final_speech = false;
    pre_final_event_ = true;
  }
  if (cut) pre_final_event_ = true;
}

void vad_nn_segmenter_t::open_segment() {
  segment_rows.insert(segment_rows.end(), recent_rows.begin(), recent_rows.end());
  const auto count = static_cast<int32_t>(recent_rows.size());
  segment_length += count;
  in_speech = true;
  // The current row is the newest of them and already counted as seen, so
  // the oldest one sits `count` - 1 rows before it.
  segment_start = std::max(0, frame_counter + 1 - static_cast<int32_t>(segment_rows.size()));
}

void vad_nn_segmenter_t::close_segment(bool cut, bool final_cut, bool pre_final_event) {
  if (cut || final_cut) {
    recent_rows.clear();
  } else if (pre_final_event) {
    keep_last(recent_rows, pre_final_window);
  } else {
    in_speech = false;
    keep_last(recent_rows, window);
  }
}

bool vad_nn_segmenter_t::push(const vad_row_t& row, bool speech, int32_t index) {
  last_decision = speech;
  decisions.push_back(speech ? 1 : 0);
  recent_rows.push_back(row);
  apply_warning(index);
  const bool cut = settings.cut > 0 && emitted + index > settings.cut;
  const bool final_warning = settings.final_warning > 0 && segment_length > settings.final_warning;
  const bool final_cut = settings.final_cut > 0 && segment_length > settings.final_cut;
  forced_final_ = final_warning || final_cut;
  keep_last(decisions, window);
  keep_last(recent_rows, settings.tail);
  update_pre_final(speech, cut);

  float share = 0.0f;
  bool ended = false;
  if (speech_share(decisions, share)) {
    if (!in_speech) {
      if (share >= settings.voiced_threshold || pre_final_speech) open_segment();
    } else {
      segment_rows.push_back(row);
      ++segment_length;
      // While the pre-final detector hears speech, the longer window has
      // not heard enough of it yet (the detector may have opened the
      // segment on its own): its silence would end the utterance as final
      // at its first rows, once per row, each time with the same lead-in.
      const bool window_silent = 1.0f - share >= settings.unvoiced_threshold && !pre_final_speech;
      ended = window_silent || cut || pre_final_event_ || final_cut;
      if (ended) close_segment(cut, final_cut, pre_final_event_);
    }
  }
  ++frame_counter;
  return ended;
}

void vad_nn_segmenter_t::append_unprocessed(vad_rows_t rows) {
  segment_rows.insert(segment_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

vad_rows_t vad_nn_segmenter_t::next_block() {
  vad_rows_t out;
  const auto size = static_cast<int32_t>(segment_rows.size());
  const int32_t min_block = settings.min_block;
  if (min_block >= 1 && size - emitted < min_block) return out;
  for (int32_t released = 0; emitted < size;) {
    out.push_back(segment_rows[static_cast<size_t>(emitted)]);
    ++released;
    // The row that completes a fixed block stays unreleased, so it opens
    // the next block as well.
    if (settings.fixed_block > 0 && released >= settings.fixed_block) break;
    ++emitted;
  }
  return out;
}

vad_rows_t vad_nn_segmenter_t::segment_rest() {
  const int32_t mode = settings.mode;
  if (mode == 2) return std::move(segment_rows);
  if (mode != 1 && mode != 3) return {};
  const auto from = static_cast<size_t>(std::clamp<int32_t>(emitted, 0, static_cast<int32_t>(segment_rows.size())));
  return vad_rows_t(segment_rows.begin() + static_cast<std::ptrdiff_t>(from), segment_rows.end());
}

vad_release_t vad_nn_segmenter_t::release(bool input_final, bool segment_end) {
  vad_release_t out;
  if (!input_final && !segment_end) {
    out.rows = next_block();
    if (settings.rescoring) append(rescoring_rows, out.rows);
    out.state = 2;
    return out;
  }
  out.rows = segment_rest();
  if (settings.rescoring) {
    append(rescoring_rows, out.rows);
    out.rows = std::move(rescoring_rows);
    rescoring_rows.clear();
  }
  // After a pre-final end only renewed speech makes the rest worth a result.
  if (settings.pre_final_timeout > 0 && !pre_final_event_ && !pre_final_speech) out.rows.clear();
  out.state = pre_final_event_ && !forced_final_ && !input_final ? 32 : 4;
  if (out.state == 4) {
    segment_length = 0;
    in_speech = false;
  }
  segment_rows.clear();
  window = settings.final_timeout;
  emitted = 0;
  pre_final_window = settings.pre_final_timeout;
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
