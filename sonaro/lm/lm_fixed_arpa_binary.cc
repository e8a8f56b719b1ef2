// ".arpa.bin" writer and reader of fixed_arpa_t (format in lm_binary_format.h).
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_binary_format.h"
#include "sonaro/lm/lm_binary_source.h"
#include "sonaro/lm/lm_binary_writer.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

bool damaged(const lm_binary_source_t& src, const std::string& what) {
  SONARO_LOG(LOG_ERROR) << "LM: damaged binary file: " << what << " (at byte " << src.offset() << ")";
  return false;
}

}  // namespace

// Writes the counts first, as the reader sizes its arrays by them, then the words in id order, the
// bucket index and the records. read_binary expects this same sequence, so both must change
// together.
bool fixed_arpa_t::save_binary(const std::string& path, int) const {
  lm_binary_writer_t out(path);
  out.line(kLmBinaryHeader);
  out.text("lm_arpa: " + std::to_string(word_list.size()) + " 16 " + std::to_string(table_.size()) + " " +
           std::to_string(index_.size()) + "\n");
  for (const auto& w : word_list) out.line(w);
  out.array(index_);
  out.array(table_);
  // The leading newline closes the raw array bytes; the reader sees it as an empty line before
  // "end".
  out.text("\nend\n");
  // The writes above are not checked one by one; a failure is reported here.
  if (!out.finish()) {
    SONARO_LOG(LOG_ERROR) << "LM: can't write binary file " << path << ": " << out.reason();
    return false;
  }
  SONARO_LOG(LOG_INFO) << "LM: bin is saved";
  return true;
}

void fixed_arpa_t::reset() {
  clear_vocabulary();
  raw_.clear();
  index_.clear();
  table_.clear();
  hash_size = 0;
  unk_history_ngrams_ = 0;
  start_id = final_id = -1;
  unknown_id = 0;
}

// Clears the old model before reading and clears again after a failure, so no partly read model
// stays behind. The catch is needed because std::stoi throws on a header field that is no number.
bool fixed_arpa_t::load_binary(iof_t reader) {
  reset();
  SONARO_LOG(LOG_INFO) << "LM: Arpa load/memory format: 32/32";
  bool ok = false;
  try {
    ok = read_binary(std::move(reader));
  } catch (...) {
    reset();
    throw;
  }
  if (!ok) reset();
  return ok;
}

bool fixed_arpa_t::read_binary(iof_t reader) {
  lm_binary_source_t src(std::move(reader));
  std::string text;
  // Another first line just returns false, without the error message for damaged files.
  if (!src.read_line(text) || text.rfind(kLmBinaryHeaderPrefix, 0) != 0) return false;
  if (!src.read_line(text)) return damaged(src, "missing header");
  const std::vector<std::string> tokens = split_string(text, " ");
  if (tokens.size() != 5 || tokens[0] != "lm_arpa:") {
    SONARO_LOG(LOG_INFO) << "Error reading header LM file";
    return false;
  }
  const int words = std::stoi(tokens[1]);
  const int records = std::stoi(tokens[3]);
  const int entries = std::stoi(tokens[4]);
  if (words < 0 || records < 0) return damaged(src, "negative count in '" + text + "'");
  // The index has one entry more than there are buckets, and there is at least one bucket.
  if (entries < 2) return damaged(src, "bucket index of " + tokens[4] + " entries");
  for (int i = 0; i < words; ++i) {
    if (!src.read_line(text)) return damaged(src, "vocabulary ends after " + std::to_string(i) + " of " + tokens[1] + " words");
    // Records refer to words by number, so each word must get its line position as its id. A
    // repeated word would get another id and shift the meaning of those after it.
    if (add_word(text) != i) return damaged(src, "word '" + text + "' listed twice");
  }
  if (!src.read_array(static_cast<uint64_t>(entries), index_)) return damaged(src, "bucket index truncated");
  for (size_t b = 0; b < index_.size(); ++b) {
    if (index_[b] > records) return damaged(src, "bucket index entry " + std::to_string(b) + " beyond the table");
  }
  if (index_.back() != records) return damaged(src, "last bucket index entry is not the record count");
  if (!src.read_array(static_cast<uint64_t>(records), table_)) return damaged(src, "records truncated");
  // A result equal to the table size means that no record is out of range.
  if (const size_t bad = first_record_outside_vocabulary<3>(table_, words); bad < table_.size()) {
    return damaged(src, "record " + std::to_string(bad) + " names a word beyond the " + std::to_string(words) + " listed");
  }
  // Reverses build_table: 14 index entries mean 13 buckets.
  hash_size = static_cast<uint32_t>(entries - 1);
  if (!src.read_line(text) || !text.empty() || !src.read_line(text) || text != "end") {
    return damaged(src, "missing end line");
  }
  // Comes last because it needs the full vocabulary; if it fails, load_binary clears everything
  // again.
  return set_special_ids();
}

SONARO_PROFILE_END
}  // namespace sonaro
