// What the end-to-end tests share: running platform-host's recognize
// command, reading its JSON lines back by file, and counting word errors.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

// A file that cannot be opened reads as an empty string, with no error, so a caller that must tell
// missing from empty has to check the size itself.
inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline int shell(const std::string& command) {
  const int raw = std::system(command.c_str());
  // A shell that did not exit normally, for example one killed by a signal, gives -1, which no
  // real exit status (0 to 255) can equal.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

// `host` recognize with `component` and the further arguments (model, WAVs).
inline HostRun run_recognize(const std::string& host, const std::string& component, const std::string& args) {
  HostRun r;
  // Both streams go to fixed names in the working directory, overwritten by each run, so two runs
  // sharing a directory must not overlap. The shell splits `args` at spaces, so a path containing
  // one needs its own quotes.
  r.status = shell(host + " recognize --component " + component + " " + args + " >host.out 2>host.err");
  r.out = slurp("host.out");
  r.err = slurp("host.err");
  return r;
}

struct FileResult {
  int partials_before_final = 0;
  int lines_after_final = 0;
  int finals = 0;
  std::string text;  // the final results' best texts, joined
  nlohmann::ordered_json words = nlohmann::ordered_json::array();
};

inline std::string join_words(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " " + b;
}

// The host's JSON lines by file.
inline std::map<std::string, FileResult> results_by_file(const std::string& out) {
  using json = nlohmann::ordered_json;
  std::map<std::string, FileResult> results;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const json j = json::parse(line);
    // The entry appears with the file's first line; a file the host printed nothing for is absent
    // from the map, not present with zero counts.
    FileResult& r = results[j.at("file").get<std::string>()];
    const json& hypotheses = j.at("hypotheses");
    if (!j.at("final").get<bool>()) {
      // A non-final line counts as a partial only until the file's first final result. The order
      // partial, final, partial gives one of each count.
      if (r.finals == 0) ++r.partials_before_final;
      else ++r.lines_after_final;
      continue;
    }
    ++r.finals;
    // A final result without hypotheses still counts in `finals` but adds no text or words.
    if (hypotheses.empty()) continue;
    r.text = join_words(r.text, hypotheses[0].at("text").get<std::string>());
    for (const json& w : hypotheses[0].at("words")) r.words.push_back(w);
  }
  return results;
}

// 16-bit mono 16 kHz samples as a WAV file.
inline void write_wav16(const std::string& path, const std::vector<std::int16_t>& samples) {
  std::string b;
  // Appends the low `bytes` bytes of `v`, least significant first, as WAV requires: put(16000, 4)
  // writes 80 3E 00 00.
  const auto put = [&b](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  b += "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, plus the samples.
  put(36 + data, 4);
  b += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(16000, 4);
  put(32000, 4);
  put(2, 2);
  put(16, 2);
  b += "data";
  put(data, 4);
  for (std::int16_t v : samples) put(static_cast<std::uint16_t>(v), 2);
  std::ofstream(path, std::ios::binary) << b;
}

// The samples of a mono 16-bit WAV file (its "data" chunk).
inline std::vector<std::int16_t> wav_samples(const std::string& path) {
  const std::string bytes = slurp(path);
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // Chunks start after the 12-byte RIFF header; each needs 8 bytes for its name and size before it
  // can be read.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint32_t size = u32(at + 4);
    if (bytes.compare(at, 4, "data") == 0 && at + 8 + size <= bytes.size()) {
      std::vector<std::int16_t> samples(size / 2);
      std::memcpy(samples.data(), bytes.data() + at + 8, samples.size() * 2);
      return samples;
    }
    // Chunks are padded to an even length, so one of size 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  ADD_FAILURE() << "no data chunk in " << path;
  return {};
}

// The WAV file `from` with `samples` of silence before it, written to `to`.
inline void write_after_silence(const std::string& from, const std::string& to, std::size_t samples) {
  std::vector<std::int16_t> all(samples, 0);
  const std::vector<std::int16_t> speech = wav_samples(from);
  all.insert(all.end(), speech.begin(), speech.end());
  write_wav16(to, all);
}

// Every final word of `padded` (the file of `plain` after `seconds` of
// silence) is the same word, starting and ending `seconds` later within
// `tolerance`.
inline void expect_words_shifted(const FileResult& plain, const FileResult& padded, double seconds, double tolerance,
                                 const std::string& label) {
  // A failed ASSERT leaves only this function, and the caller goes on. The size check below keeps
  // the loop's indexing of `padded.words` in range.
  ASSERT_EQ(padded.text, plain.text) << label;
  ASSERT_EQ(padded.words.size(), plain.words.size()) << label;
  for (std::size_t i = 0; i < plain.words.size(); ++i) {
    for (const char* key : {"start", "end"}) {
      const double shift = padded.words[i].at(key).get<double>() - plain.words[i].at(key).get<double>();
      EXPECT_NEAR(shift, seconds, tolerance) << label << " word " << i << " " << key << ": "
                                             << plain.words[i].dump() << " / " << padded.words[i].dump();
    }
  }
}

inline std::vector<std::string> split_words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Fewest word insertions, deletions and substitutions that turn `a` into `b`, keeping one row of
// the table: "a b c" against "a c" gives 1.
inline std::size_t edit_distance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old value is saved before it is overwritten, because the next column needs it as its
      // diagonal.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace e2e
