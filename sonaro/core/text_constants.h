#pragma once
// TEMP STUB
#include <string>
#include <unordered_set>
namespace sonaro {
inline void remove_punctuation(std::string& t, bool stop) {
  static const std::unordered_set<char> p{'.', '_', '\'', '"', ',', '!', '?', ';', ':', '`'};
  for (size_t i = t.size(); i-- > 0;) { if (p.count(t[i])) t.erase(i, 1); else if (stop) break; }
}
}
