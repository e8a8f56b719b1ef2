/*
 * Turns score rows into symbol ids in two stages: the votes gather in a local list, and they are
 * appended to the caller's ids only once each row has passed the range check.
 */
#include "sorvik0/dict/argmax_symbols.h"

#include <algorithm>
#include <cstddef>

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

bool append_argmax_symbols(const std::vector<std::vector<float>>& rows, const dict_t& dict,
                           dict_t::transcription_t& ids) {
  dict_t::transcription_t votes;
  for (const std::vector<float>& row : rows) {
    if (row.empty()) continue;
    const auto best = static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
    if (best >= dict.symbol_names.size()) {
      SONARO_LOG(LOG_ERROR) << "DICT: network output id " << best << " is no symbol: the dictionary has "
                            << dict.symbol_names.size();
      return false;
    }
    // The cast loses nothing, since kMaxSymbols keeps ids at 32767 or below.
    if (best != 0) votes.push_back(static_cast<int16_t>(best));
  }
  ids.insert(ids.end(), votes.begin(), votes.end());
  return true;
}

SONARO_PROFILE_END
}  // namespace sonaro
