#include "sonaro/frontend/frontend_pair_parse.h"

#include <algorithm>
#include <vector>

#include "sonaro/core/split_string.h"
#include "sonaro/core/string_to_float.h"
#include "sonaro/frontend/frontend_stoi.h"

namespace sonaro {
namespace {

std::vector<std::string> pair_pieces(const std::string& text) {
  std::vector<std::string> pieces = split_string(text, ",");
  for (std::string& p : pieces) std::erase_if(p, [](char c) { return c == '[' || c == ']'; });
  return pieces;
}

}  // namespace

void parse_int_pair(const std::string& text, std::pair<int, int>& pair) {
  const std::vector<std::string> pieces = pair_pieces(text);
  if (pieces.size() != 2) return;
  const int first = frontend_stoi(pieces[0]);
  pair = {first, frontend_stoi(pieces[1])};
}

void parse_float_pair(const std::string& text, std::pair<float, float>& pair) {
  const std::vector<std::string> pieces = pair_pieces(text);
  if (pieces.size() != 2) return;
  const float first = string_to_float(pieces[0]);
  pair = {first, string_to_float(pieces[1])};
}

}  // namespace sonaro
