// ".lm.bin" writer and reader of multi_arpa_t (format in lm_binary_format.h).
#include <chrono>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/split_string.h"
#include "sonaro/lm/lm_binary_format.h"
#include "sonaro/lm/lm_binary_source.h"
#include "sonaro/lm/lm_binary_writer.h"
#include "sonaro/lm/lm_half.h"
#include "sonaro/lm/lm_hashed_table.h"
#include "sonaro/lm/lm_multi_arpa.h"
#include "sonaro/lm/lm_clock.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Writes a line break, the record count, another line break and the raw records. The records have
// no terminator of their own, so the leading break of the next section, or of the end line, closes
// them. Any format but 32 is written as binary16, and lm_bin_reader_t::section makes the same
// choice.
template <int N>
void write_section(lm_binary_writer_t& out, const std::vector<dec_ngram_t<N>>& table, int float_format) {
  out.text("\n");
  out.text(std::to_string(table.size()));
  out.text("\n");
  if (float_format == 32) {
    out.array(table);
    return;
  }
  SONARO_LOG(LOG_DEBUG) << "LM " << N << ": converting to format: " << float_format;
  if (N > 1) {
    SONARO_LOG(LOG_DEBUG) << "sizeof(dec_ngram_t<N>) " << sizeof(dec_ngram_t<N>) << " sizeof(rev_ngram_t<N>) "
                          << sizeof(rev_ngram_t<N>);
  }
  // The two record types differ in the width of prob, so the fields are copied one by one. Ids are
  // unchanged and rounding never reverses two log-probabilities, so bucket order and the ascending
  // order inside a bucket both survive.
  std::vector<rev_ngram_t<N>> packed(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    rev_ngram_t<N> r;
    for (int k = 0; k < N; ++k) r.ids[k] = table[i].ids[k];
    r.prob = lm_half::float_to_half(table[i].prob);
    packed[i] = r;
  }
  out.array(packed);
}

// Reads the parts of a binary model in file order from one source. Every call continues where the
// last one stopped, so sections must be requested in the order save_binary wrote them.
class lm_bin_reader_t {
 public:
  explicit lm_bin_reader_t(iof_t reader) : src_(std::move(reader)) {}

  // Returns false in every case, so a caller can log the damage and fail in one statement.
  bool damaged(const std::string& what) {
    SONARO_LOG(LOG_ERROR) << "LM: damaged binary file: " << what << " (at byte " << src_.offset() << ")";
    return false;
  }
  bool line(std::string& text) { return src_.read_line(text); }

  // "\n" + count + "\n" + records, every id one of the `words` listed.
  template <int N>
  bool section(int float_format, int words, std::vector<dec_ngram_t<N>>& table) {
    std::string text;
    // The empty line is the break written before the count. Anything else here means that the
    // preceding part did not end where its count said.
    if (!line(text) || !text.empty()) return damaged("missing section break before the " + std::to_string(N) + "-grams");
    if (!line(text)) return damaged("missing " + std::to_string(N) + "-gram count");
    // std::stoi throws when the text does not start with a number or the number exceeds int;
    // load_binary clears the model before passing that on.
    const int count = std::stoi(text);
    if (count < 0) return damaged("negative " + std::to_string(N) + "-gram count " + text);
    if (float_format == 32) {
      if (!src_.read_array(static_cast<uint64_t>(count), table)) return damaged(std::to_string(N) + "-grams truncated");
    } else {
      if (N > 1) {
        SONARO_LOG(LOG_DEBUG) << "sizeof(dec_ngram_t<N>) " << sizeof(dec_ngram_t<N>) << " sizeof(rev_ngram_t<N>) "
                              << sizeof(rev_ngram_t<N>);
      } else {
        SONARO_LOG(LOG_DEBUG) << "sizeof(dec_ngram_t<1>) " << sizeof(dec_ngram_t<1>) << " sizeof(rev_ngram_t<1>) "
                              << sizeof(rev_ngram_t<1>);
      }
      std::vector<rev_ngram_t<N>> packed;
      if (!src_.read_array(static_cast<uint64_t>(count), packed)) return damaged(std::to_string(N) + "-grams truncated");
      table.resize(packed.size());
      for (size_t i = 0; i < packed.size(); ++i) {
        const rev_ngram_t<N> r = packed[i];
        for (int k = 0; k < N; ++k) table[i].ids[k] = r.ids[k];
        table[i].prob = lm_half::half_to_float(r.prob);
      }
    }
    // Must run before fill_score_bounds, which grows its list to the largest first id it meets: a
    // stray id of two billion would ask for that many floats. A result equal to the table size
    // means that no record failed.
    if (const size_t bad = first_record_outside_vocabulary<N>(table, words); bad < table.size()) {
      return damaged(std::to_string(N) + "-gram " + std::to_string(bad) + " names a word beyond the " +
                     std::to_string(words) + " listed");
    }
    SONARO_LOG(LOG_INFO) << "LM " << N << ": gram count: " << count;
    return true;
  }

  // Rebuilds the bucket index from the records' grouping; records must stand
  // in ascending bucket order.
  template <int N>
  bool rebuild_index(const std::vector<dec_ngram_t<N>>& table, std::vector<int32_t>& index, uint32_t& hash_size) {
    hash_size = multi_arpa_t::table_hash_size(table.size());
    SONARO_LOG(LOG_DEBUG) << "LM " << N << ": hashsize: " << hash_size;
    index.assign(static_cast<size_t>(hash_size) + 1, -1);
    uint32_t previous = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      const uint32_t b = lm_key_hash<N>(table[i].ids) % hash_size;
      // Equal buckets may follow each other, but a step back would put a record outside the single
      // range its bucket has in the index.
      if (b < previous) return damaged(std::to_string(N) + "-gram " + std::to_string(i) + " out of bucket order");
      previous = b;
      // Records in buckets 4, 4 and 5 set index[4] to 0 and move index[5] to 1 and then 2. The
      // third record finds index[5] already set to its own position, because the end of one bucket
      // is the start of the next, and only sets index[6] to 3.
      if (index[b] < 0) index[b] = static_cast<int32_t>(i);
      index[b + 1] = static_cast<int32_t>(i + 1);
    }
    index.push_back(static_cast<int32_t>(table.size()));
    return true;
  }

 private:
  lm_binary_source_t src_;
};

}  // namespace

// The vocabulary goes before the records so that a reader knows the word count when it checks
// their ids. Neither the bucket index nor the score bounds are written; read_binary derives both
// again.
bool multi_arpa_t::save_binary(const std::string& path, int float_format) const {
  SONARO_LOG(LOG_INFO) << "LM: Arpa memory/save format: " << 32 << "/" << float_format;
  lm_binary_writer_t out(path);
  out.line(kLmBinaryHeader);
  out.text("float_format: " + std::to_string(float_format) + "\n");
  out.text("lm_arpa: " + std::to_string(word_list.size()) + "\n");
  for (const auto& w : word_list) out.line(w);
  write_section<3>(out, tables_.trigrams, float_format);
  write_section<2>(out, tables_.bigrams, float_format);
  write_section<1>(out, tables_.unigrams, float_format);
  out.text("\nend\n");
  // The writes above are not checked one by one, so a failure among them is reported here.
  if (!out.finish()) {
    SONARO_LOG(LOG_ERROR) << "LM: can't write binary file " << path << ": " << out.reason();
    return false;
  }
  SONARO_LOG(LOG_INFO) << "LM: bin is saved";
  return true;
}

// Replaces whatever the model held. After a false return or an exception the model is empty, never
// partly loaded.
bool multi_arpa_t::load_binary(iof_t reader) {
  SONARO_LOG(LOG_INFO) << "LM: Loading... ";
  const int64_t start = lm_now_ms();
  // Word ids must start from 0 again, since read_binary expects the word at position i to receive
  // id i.
  reset();
  bool ok = false;
  try {
    ok = read_binary(std::move(reader));
  } catch (...) {
    reset();
    throw;
  }
  if (!ok) {
    reset();
    return false;
  }
  SONARO_LOG(LOG_INFO) << "LM: load time: " << static_cast<double>(lm_now_ms() - start) * 0.001;
  return true;
}

// Assigning fresh tables also sets both hash sizes to 0, which makes hashed_bucket return an empty
// range instead of reading an empty index.
void multi_arpa_t::reset() {
  clear_vocabulary();
  tables_ = ngram_tables_t{};
  start_id = final_id = -1;
  unknown_id = 0;
}

bool multi_arpa_t::read_binary(iof_t reader) {
  lm_bin_reader_t in(std::move(reader));
  std::string text;
  // Another kind of file is turned away without an error message, unlike the damage found further
  // on.
  if (!in.line(text) || text.rfind(kLmBinaryHeaderPrefix, 0) != 0) return false;
  if (!in.line(text)) return in.damaged("missing header");
  std::vector<std::string> tokens = split_string(text, " ");
  int float_format = 32;
  // The format line is optional. When it is present, the next line is read as the vocabulary
  // header; when it is absent, the line in hand already is that header and the records are taken
  // as 32-bit.
  if (!tokens.empty() && tokens[0] == "float_format:") {
    if (tokens.size() < 2 || !in.line(text)) {
      SONARO_LOG(LOG_ERROR) << "Error reading header LM file";
      return false;
    }
    float_format = std::stoi(tokens[1]);
    tokens = split_string(text, " ");
  } else {
    SONARO_LOG(LOG_INFO) << "LM: can't read arpa format. Read as 32bit float";
  }
  if (tokens.size() < 2 || tokens[0] != "lm_arpa:") {
    SONARO_LOG(LOG_ERROR) << "Error reading header LM file";
    return false;
  }
  const int words = std::stoi(tokens[1]);
  if (words < 0) return in.damaged("negative vocabulary size " + tokens[1]);
  SONARO_LOG(LOG_INFO) << "LM: Arpa load/memory format: " << float_format << "/" << 32;
  for (int i = 0; i < words; ++i) {
    if (!in.line(text)) return in.damaged("vocabulary ends after " + std::to_string(i) + " of " + tokens[1] + " words");
    // Records refer to words by position in this list. A repeated word gets its earlier id back,
    // which would shift all the words after it.
    if (add_word(text) != i) return in.damaged("word '" + text + "' listed twice");
  }
  // Trigrams, bigrams, unigrams: the same order as in save_binary.
  if (!in.section<3>(float_format, words, tables_.trigrams) || !in.section<2>(float_format, words, tables_.bigrams) ||
      !in.section<1>(float_format, words, tables_.unigrams)) {
    return false;
  }
  if (!in.rebuild_index<3>(tables_.trigrams, tables_.trigram_index, tables_.trigram_hash_size) ||
      !in.rebuild_index<2>(tables_.bigrams, tables_.bigram_index, tables_.bigram_hash_size)) {
    return false;
  }
  // lookup reads a unigram at the position of its word id, so each listed word needs an entry.
  // Extra entries are accepted.
  if (tables_.unigrams.size() < word_list.size()) return in.damaged("fewer unigrams than words");
  // Needs the rebuilt indexes, because it keeps only the records that a bucket scan would return.
  fill_score_bounds();
  // The closing line shows that the file was not cut off after the last record.
  if (!in.line(text) || !text.empty() || !in.line(text) || text != "end") return in.damaged("missing end line");
  return set_special_ids();
}

SONARO_PROFILE_END
}  // namespace sonaro
