/*
 * Collects incoming feature rows in `rows` and hands them on in chunks of a fixed row count,
 * worked out once at init from the chunk length and the source's frame shift. Each message in
 * yields one message out, which may carry no rows. The end message empties the buffer whatever its
 * size, and a reset drops what is left.
 */
#include "sonaro/postproc/chunker_proc.h"

#include <limits>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/ranged_settings.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

constexpr int kChunkerStreamerMode = 3;

// "chunk_size": seconds of rows a chunk, 0 (none) up to an hour.
constexpr numeric_setting_t kChunkerSettings[] = {
    real_setting("chunk_size", kDurationRange.low, kDurationRange.high)};

// Rows per chunk; 0 (every row waits for the final message) when the
// quotient is no usable count, e.g. a source without a frame shift.
int32_t chunk_row_count(float chunk_size, float shift) {
  // An unset chunk length is a normal choice, so it returns before the error below can be logged.
  if (chunk_size == 0.0f) return 0;
  const float quotient = shift > 0.0f ? chunk_size / shift : -1.0f;
  // The negated comparison also catches NaN. The upper bound keeps the cast to int32_t defined.
  if (!(quotient >= 0.0f) || quotient >= static_cast<float>(std::numeric_limits<int32_t>::max())) {
    SONARO_LOG(LOG_ERROR) << "chunker: chunk_size " << chunk_size << " s and frame shift " << shift
                          << " s give no row count; rows are sent with the final message only";
    return 0;
  }
  // The fraction is cut: 0.3 s at a shift of 0.04 s is 7.5, so 7 rows. A chunk shorter than one
  // shift becomes 0, which means no chunking.
  return static_cast<int32_t>(quotient);
}

}  // namespace

numeric_settings_t chunker_proc_t::numeric_settings() const { return kChunkerSettings; }

chunker_proc_t::chunker_proc_t(std::shared_ptr<model_t> model_) : proc_t(std::move(model_)) {}
chunker_proc_t::~chunker_proc_t() = default;

bool chunker_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  prefix = std::move(key_prefix);
  const std::shared_ptr<config_base_t> config = model->get_config();
  // The task mode is read under the pipeline's name, not under this processor's prefix.
  task_mode = config->get_task_mode(names.pipeline_name + "/mode", 0);
  const float chunk_size = read_float_setting(*config, kChunkerSettings, prefix + "chunk_size", 0.0f);
  chunk_rows = chunk_row_count(chunk_size, frame_shift());
  return true;
}

int chunker_proc_t::reset() {
  rows.clear();
  return 0;
}

std::string chunker_proc_t::describe() { return "chunker(:" + std::to_string(output_size()) + ")"; }

std::shared_ptr<msg_t> chunker_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (task_mode != kChunkerStreamerMode) return msg;
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg);
  if (!feat) throw incorrect_use_exception("chunker_proc_t msg casting fail. chunker_proc_t need feat msg.");
  rows.insert(rows.end(), std::make_move_iterator(feat->rows.begin()), std::make_move_iterator(feat->rows.end()));
  feat->rows.clear();

  const bool final = (feat->flags & MSG_END) != 0;
  const size_t chunk = static_cast<size_t>(chunk_rows);
  std::vector<std::vector<float>> out;
  // At most one chunk leaves per call unless the message is final. With chunks of 100 and 250 rows
  // received, this call sends 100 and keeps 150, the next sends 100 more, and the end message
  // takes all that remains.
  if (final || rows.size() >= chunk) {
    const size_t take = final ? rows.size() : chunk;
    out.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.begin() + take));
    rows.erase(rows.begin(), rows.begin() + take);
  }
  int flags = feat->flags | (final ? MSG_FINAL : MSG_DATA);
  // The flag describes the rows still held after sending: set when they fall short of a chunk,
  // cleared when another full chunk could go out at once.
  if (rows.size() < chunk) {
    flags |= MSG_NO_DATA;
  } else {
    flags &= ~MSG_NO_DATA;
  }
  return std::make_shared<feat_msg_t>(flags, std::move(out));
}

SONARO_PROFILE_END
}  // namespace sonaro
