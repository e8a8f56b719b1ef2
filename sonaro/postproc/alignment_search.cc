/*
 * Finds the best-scoring way to spread a chain of symbols over the score rows, one symbol per row.
 * The graph builder encodes which steps forward are allowed. The search carries surviving tokens
 * from row to row, each remembering its predecessor's index, and then walks these links backwards
 * to read off the path.
 */
#include "sonaro/postproc/alignment_search.h"

#include <algorithm>
#include <cmath>
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

namespace {
constexpr float kNoScore = -1.0e9f;
}

// Ids 4 and 7 give blank, 4, blank, 7, blank off block mode, where offset 2 jumps from 4 straight
// to 7. In block mode they give blank, 4, 7, blank: offset 0 lets an id repeat, and 7, being odd,
// may step over its blank.
std::vector<align_symbol_t> make_align_graph(const std::vector<int32_t>& ids, bool blk_mode) {
  const align_symbol_t blank{0, {0, 1, -1}};
  std::vector<align_symbol_t> graph;
  graph.reserve(ids.size() * 2 + 1);
  graph.push_back(blank);
  for (const int32_t x : ids) {
    if (!blk_mode) {
      graph.push_back({x, {1, 2, -1}});
      graph.push_back(blank);
    } else if (x % 2 != 0) {
      graph.push_back({x, {0, 1, 2}});
      graph.push_back(blank);
    } else {
      graph.push_back({x, {0, 1, -1}});
    }
  }
  return graph;
}

bool alignment_search_t::build_alignment(const std::vector<align_symbol_t>& graph,
                                         const std::vector<std::vector<float>>& rows, std::vector<int32_t>& out,
                                         float beam) {
  out.clear();
  if (rows.empty() || graph.empty()) return false;
  // A symbol outside a row would read past it.
  for (const auto& row : rows) {
    for (const align_symbol_t& s : graph) {
      if (s.id < 0 || static_cast<size_t>(s.id) >= row.size()) return false;
    }
  }
  const int32_t size = static_cast<int32_t>(graph.size());
  const float width = std::fabs(beam);
  // The list of frames only grows, so after a longer search it holds stale entries past the
  // current rows. Index it by `rows.size()`, not by its own end.
  if (frames_.size() < rows.size()) frames_.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) frames_[i].clear();
  cells_.resize(graph.size());

  frames_[0].push_back({rows[0][0], 0, 0});
  for (size_t i = 1; i < rows.size(); ++i) {
    for (align_token_t& c : cells_) c = {kNoScore, 0, 0};
    const std::vector<align_token_t>& prev = frames_[i - 1];
    for (size_t j = 0; j < prev.size(); ++j) {
      const align_token_t& tok = prev[j];
      for (const int32_t k : graph[tok.pos].next) {
        if (k < 0) continue;
        const int32_t t = tok.pos + k;
        // The strict comparison keeps the earlier predecessor when two scores tie.
        if (t < size && tok.score > cells_[t].score) cells_[t] = {tok.score, static_cast<int32_t>(j), t};
      }
    }
    float best = kNoScore;
    for (int32_t t = 0; t < size; ++t) {
      if (cells_[t].score == kNoScore) continue;
      cells_[t].score += rows[i][graph[t].id];
      best = std::max(best, cells_[t].score);
    }
    std::vector<align_token_t>& cur = frames_[i];
    for (int32_t t = 0; t < size; ++t) {
      if (cells_[t].score != kNoScore && cells_[t].score >= best - width) cur.push_back(cells_[t]);
    }
  }

  const std::vector<align_token_t>& last = frames_[rows.size() - 1];
  // Tokens are stored in ascending position, so only the last one can have reached the end of the
  // graph.
  if (last.empty() || last.back().pos != size - 1) return false;
  out.reserve(rows.size());
  int32_t t = static_cast<int32_t>(last.size()) - 1;
  for (size_t f = rows.size(); f-- > 0;) {
    const align_token_t& tok = frames_[f][t];
    out.push_back(graph[tok.pos].id);
    t = tok.source;
  }
  std::reverse(out.begin(), out.end());
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
