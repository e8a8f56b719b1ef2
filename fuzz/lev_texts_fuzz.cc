// The texts of the quality check (input: the reference file beside an audio
// file, kPartSeparator, the archive's "lem.dic", kPartSeparator, a
// hypothesis): the reference read from the file system and the lemma table
// from the archive, both texts cleaned, split into characters and lemmas
// and compared as the processor does.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/split_string.h"
#include "sonaro/postproc/lem_dict.h"
#include "sonaro/postproc/lev_clean_text.h"
#include "sonaro/postproc/lev_reference_file.h"
#include "sonaro/postproc/lev_stats.h"
#include "sonaro/postproc/lev_units.h"

namespace {

// The comparison table is quadratic by design; longer texts only slow the
// search down without reaching other code.
constexpr size_t kLevCompareBytes = 2048;

[[noreturn]] void lev_fault(const char* what) {
  std::fprintf(stderr, "lev_texts: %s\n", what);
  std::abort();
}

void check_reference_text(const std::string& text) {
  if (text.empty()) return;
  if (text.back() != ' ') lev_fault("a reference line without its blank");
  if (text.find('\n') != std::string::npos) lev_fault("a line feed in the reference");
  if (text.find_first_of(" \t\r") == 0) lev_fault("an untrimmed reference line");
}

// Both modes leave none of the marks: a reference drops "#" and ":" with
// what follows them, a hypothesis turns them into blanks.
void check_cleaned(const std::string& text) {
  if (!text.empty() && text.front() == ' ') lev_fault("a leading blank after cleaning");
  if (text.find_first_of("\t\n-.,?!<>#:") != std::string::npos) lev_fault("a mark left after cleaning");
}

void check_counts(const std::string& ref, const std::string& hyp) {
  const sonaro::lev_stats_t s = sonaro::lev_stats_t::compare(ref, hyp);
  if (s.distance != s.substitutions + s.insertions + s.deletions) lev_fault("the edits do not make the distance");
  if (s.ref_count - s.deletions != s.hyp_count - s.insertions) lev_fault("the edits do not align the texts");
  if (s.distance > std::max(s.ref_count, s.hyp_count)) lev_fault("distance beyond the longer text");
}

void check_units(const std::string& ref, const std::string& hyp, const sonaro::lem_dict& dict) {
  const std::string lemmas = sonaro::lemmatize(hyp, dict);
  if (sonaro::split_string(lemmas, " ").size() != sonaro::split_string(hyp, " ").size()) lev_fault("not one lemma a word");
  if (ref.size() > kLevCompareBytes || hyp.size() > kLevCompareBytes) return;
  check_counts(ref, hyp);
  check_counts(sonaro::lemmatize(ref, dict), lemmas);
  try {
    check_counts(sonaro::spaced_chars(ref), sonaro::spaced_chars(hyp));
  } catch (const sonaro::runtime_exception&) {
    // invalid UTF-8 ends the character comparison by design
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::vector<std::string> parts = fuzz::split_parts(data, size, 3);
  const std::string audio = fuzz::scratch_path("lev.wav");
  fuzz::write_scratch("lev.wav.txt", parts[0]);
  std::string ref = read_reference(audio);
  check_reference_text(ref);

  lem_dict dict;
  if (!dict.load(fuzz::write_archive("lem.zarc", {{"lem.dic", parts[1]}}), "lem.dic")) lev_fault("lem.dic not read");

  std::string hyp = parts[2];
  lev_clean_text(ref, lev_text_mode::reference);
  check_cleaned(ref);
  lev_clean_text(hyp, lev_text_mode::hypothesis);
  check_cleaned(hyp);
  check_units(ref, hyp, dict);
  return 0;
}
