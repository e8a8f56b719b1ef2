/*
 * Compares two texts token by token with a full edit distance table, then walks back from its last
 * cell to split the distance into deletions, insertions and substitutions. lev_counts reduces the
 * result to three numbers.
 */
#include "sonaro/postproc/lev_stats.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "sonaro/core/hypo_text.h"
#include "sonaro/core/split_string.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

std::vector<std::string> lev_tokens(std::string text) {
  utf8_to_upper_fold_yo(text);
  // std::toupper is undefined for negative values other than EOF, hence the unsigned cast for
  // bytes above 127.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return split_string(text, " \t,.\n");
}

}  // namespace

lev_stats_t lev_stats_t::compare(std::string ref, std::string hyp) {
  const std::vector<std::string> r = lev_tokens(std::move(ref));
  const std::vector<std::string> h = lev_tokens(std::move(hyp));
  const size_t n = r.size();
  const size_t m = h.size();
  const size_t stride = m + 1;
  // Cell (i, j) is the cost between the first i reference and first j hypothesis tokens; row and
  // column 0 stand for empty texts.
  std::vector<int32_t> d((n + 1) * stride);
  auto at = [&](size_t i, size_t j) -> int32_t& { return d[i * stride + j]; };
  for (size_t j = 0; j <= m; ++j) at(0, j) = static_cast<int32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    at(i, 0) = static_cast<int32_t>(i);
    for (size_t j = 1; j <= m; ++j) {
      const int32_t diagonal = at(i - 1, j - 1) + (r[i - 1] == h[j - 1] ? 0 : 1);
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, diagonal});
    }
  }

  lev_stats_t stats;
  stats.ref_count = static_cast<int32_t>(n);
  stats.hyp_count = static_cast<int32_t>(m);
  stats.distance = at(n, m);
  size_t i = n;
  size_t j = m;
  while (i > 0 && j > 0) {
    if (at(i, j) > at(i - 1, j)) {
      ++stats.deletions;
      --i;
    } else if (at(i, j) > at(i, j - 1)) {
      ++stats.insertions;
      --j;
    } else {
      if (at(i, j) > at(i - 1, j - 1)) ++stats.substitutions;
      --i;
      --j;
    }
  }
  // What remains of one text has no partner. "A B C" against "C" matches C, then leaves i = 2: two
  // deletions, giving (3, 2, 2), or (3, 0, 2) with bin.
  stats.deletions += static_cast<int32_t>(i);
  stats.insertions += static_cast<int32_t>(j);
  return stats;
}

std::array<int32_t, 3> lev_counts(const std::string& ref, const std::string& hyp, bool bin) {
  const lev_stats_t s = lev_stats_t::compare(ref, hyp);
  if (bin) return {s.ref_count, s.insertions + s.substitutions, s.deletions};
  return {s.ref_count, s.deletions + s.substitutions, s.distance};
}

SONARO_PROFILE_END
}  // namespace sonaro
