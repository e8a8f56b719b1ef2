#include "sonaro/frontend/pcm_proc.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/kept_audio.h"
#include "sonaro/core/log.h"
#include "sonaro/core/model.h"
#include "sonaro/core/reused_msg.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/frontend/wav_format.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// "size": frames a message, at least one (none would never end a file);
// "rate" and "rate2" (root keys) are only compared with a file's rate.
constexpr numeric_setting_t kPcmSettings[] = {
    int_setting("size", 1, INT32_MAX),
    int_setting("rate", 0, INT32_MAX),
    int_setting("rate2", 0, INT32_MAX),
};

}  // namespace

pcm_proc_t::~pcm_proc_t() = default;

numeric_settings_t pcm_proc_t::numeric_settings() const { return kPcmSettings; }

bool pcm_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  proc_t::init(std::move(key_prefix), names);
  const std::shared_ptr<config_base_t> config = model->get_config();
  max_frames_ = read_int_setting(*config, kPcmSettings, prefix + "size", kDefaultBlockFrames);
  // Read with the rest, so that a value out of range is refused at load.
  rate_ = read_int_setting(*config, kPcmSettings, "rate", 0);
  rate2_ = read_int_setting(*config, kPcmSettings, "rate2", 0);
  return true;
}

int pcm_proc_t::start_task() {
  done_ = false;
  if (file_.is_open()) file_.close();
  if (auto* ft = dynamic_cast<file_task_t*>(task.get())) {
    buffer_mode_ = false;
    return open_wav(ft->path);
  }
  if (dynamic_cast<buf_task_t*>(task.get())) {
    buffer_mode_ = true;
    return 0;
  }
  SONARO_LOG(LOG_ERROR) << "Pipeline task type is not supported";
  return -1;
}

int pcm_proc_t::open_wav(const std::string& marked_path) {
  double start = -1.0, end = 0.0;
  const std::vector<std::string> pieces = split_string(marked_path, "#");
  path_ = pieces.empty() ? std::string() : pieces[0];
  if (pieces.size() >= 2) start = string_to_float(pieces[1]);
  if (pieces.size() == 3) end = string_to_float(pieces[2]);

  file_.clear();
  file_.open(path_, std::ios::binary);
  if (!file_.is_open()) {
    SONARO_LOG(LOG_ERROR) << "File not found:" << path_;
    return -3;
  }
  auto unrecognised = [&] {
    SONARO_LOG(LOG_ERROR) << "Unrecognized WAV format: '" << path_ << "'";
    file_.close();
    return -4;
  };
  unsigned char h[wav_header_bytes];
  if (!file_.read(reinterpret_cast<char*>(h), sizeof h)) {
    SONARO_LOG(LOG_ERROR) << "File reading error: '" << path_ << "'";
    file_.close();
    return -8;
  }
  wav_format_t format;
  if (!read_wav_format(h, format)) return unrecognised();
  sample_rate_ = format.sample_rate;
  bytes_per_frame_ = 2 * format.channels;
  if (bytes_per_frame_ != 2 && bytes_per_frame_ != 4) {
    file_.close();
    return -4;
  }
  if (rate_ != sample_rate_ && rate2_ != sample_rate_) {
    SONARO_LOG(LOG_ERROR) << "Sample rate mismatch";
    file_.close();
    return -4;
  }

  file_.seekg(0, std::ios::end);
  const int64_t file_length = file_.tellg();
  // Walk the chunks from the one after the format chunk.
  int64_t chunk = wav_header_bytes - wav_chunk_header_bytes;
  wav_chunk_t header = format.first_chunk;
  while (!header.is("data")) {
    chunk += wav_chunk_header_bytes + static_cast<int64_t>(header.size) + (header.size & 1);  // odd chunks carry a pad byte
    unsigned char ch[wav_chunk_header_bytes];
    file_.clear();
    file_.seekg(chunk);
    if (chunk + wav_chunk_header_bytes > file_length || !file_.read(reinterpret_cast<char*>(ch), sizeof ch)) {
      return unrecognised();
    }
    header = read_wav_chunk(ch);
  }
  const uint32_t chunk_size = header.size;
  const int64_t data_offset = chunk + wav_chunk_header_bytes;
  int64_t data_bytes = file_length - data_offset;
  // Chunks after the data chunk are not audio.
  if (chunk_size != 0 && chunk_size <= data_bytes) data_bytes = chunk_size;
  // The whole file is delivered, at most the maximum frames per message:
  // the limit bounds one message's memory, never what is recognised.
  const int64_t frames = data_bytes / bytes_per_frame_;

  data_position_ = data_offset;
  frames_to_read_ = frames;
  if (start >= 0.0) {
    if (start * sample_rate_ > static_cast<double>(frames)) {
      SONARO_LOG(LOG_ERROR) << "Start time mark is bigger than file duration. Using start as 0. File: " << path_;
      start = 0.0;
    }
    const int64_t skip = static_cast<int64_t>(start * sample_rate_);
    data_position_ += skip * bytes_per_frame_;
    if (end > 0.0) {
      // An end before the start selects nothing; one past the file is
      // clamped before conversion, as a huge mark does not fit 64 bits.
      const double wanted = end > start ? (end - start) * sample_rate_ : 0.0;
      frames_to_read_ = wanted < static_cast<double>(frames) ? static_cast<int64_t>(wanted) : frames;
    } else {
      frames_to_read_ = frames - skip;
    }
    if (frames_to_read_ > frames) frames_to_read_ = frames;
    // Nor past the audio: what follows the data chunk is not samples.
    const int64_t audio_left = data_bytes / bytes_per_frame_ - skip;
    if (frames_to_read_ > audio_left) frames_to_read_ = audio_left > 0 ? audio_left : 0;
  }
  file_.clear();
  file_.seekg(data_position_);
  frames_left_ = frames_to_read_;
  return 0;
}

std::shared_ptr<msg_t> pcm_proc_t::process(std::shared_ptr<msg_t>) {
  return buffer_mode_ ? deliver_buffer() : deliver_file();
}

std::shared_ptr<msg_t> pcm_proc_t::deliver_file() {
  if (done_) return std::make_shared<feat_msg_t>(MSG_END_EMPTY, std::vector<std::vector<float>>{{}});
  if (!file_.is_open()) return std::make_shared<feat_msg_t>(MSG_ERROR);
  const int64_t wanted = std::min<int64_t>(frames_left_, max_frames_);
  std::vector<int16_t> raw(static_cast<size_t>(wanted) * (bytes_per_frame_ / 2));
  file_.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
  const int64_t got = file_.gcount() / bytes_per_frame_;
  // A short read is the end of the file, whatever its header said.
  frames_left_ = got < wanted ? 0 : frames_left_ - got;
  std::vector<float> row(static_cast<size_t>(got));
  if (bytes_per_frame_ == 2) {
    for (int64_t i = 0; i < got; ++i) row[i] = static_cast<float>(raw[i]);
  } else {
    for (int64_t i = 0; i < got; ++i) row[i] = static_cast<float>((raw[2 * i] + raw[2 * i + 1]) / 2);
  }
  const bool last = frames_left_ == 0;
  if (last) {
    file_.close();
    done_ = true;
  }
  auto msg = std::make_shared<feat_msg_t>(last ? MSG_END : MSG_DATA);
  msg->rows.push_back(std::move(row));
  return msg;
}

std::shared_ptr<msg_t> pcm_proc_t::deliver_buffer() {
  auto* bt = dynamic_cast<buf_task_t*>(task.get());
  if (!bt) return std::make_shared<feat_msg_t>(MSG_ERROR);
  // The message is reused once released and its row swapped with the
  // task's audio, so the two buffers stay with this pipeline.
  const std::shared_ptr<feat_msg_t>& msg = reuse_msg(out_, 0);
  msg->start_frame = 0;
  msg->rows.resize(1);
  clear_kept_audio(msg->rows[0]);
  msg->rows[0].swap(*bt->samples);
  const bool ended = *bt->final;
  const bool has = !msg->rows[0].empty();
  msg->flags = ended ? (has ? MSG_END : MSG_END_EMPTY) : (has ? MSG_DATA : MSG_NO_DATA);
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
