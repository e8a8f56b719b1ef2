#pragma once
// Picks and reorders columns by an index list ("map").

#include <cstddef>
#include <string>
#include <vector>

#include "sonaro/core/numeric_setting.h"

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// A column index, 0 .. 65535 (a bound of ours, well past any feature row),
// and at most 65536 of them in one specification, so that a short text
// cannot ask for gigabytes of indices.
inline constexpr numeric_setting_t kMapIndex = int_setting("map", 0, 65535);
inline constexpr std::size_t kMaxMapIndices = 65536;

// The index specification named `name`: items separated by "," (empty ones
// skipped), an item is one index or "a-b" for every index from a to b
// inclusive (none when b < a), each a whole number in kMapIndex's range.
// "0-2,5" gives 0, 1, 2, 5. Anything else throws sonaro::runtime_exception
// naming `name` and the item as written (numeric_setting.h), or the text
// when it holds more than kMaxMapIndices indices.
std::vector<int> parse_map_indices(const std::string& name, const std::string& text);

struct map_settings_t {
  std::vector<int> indices{};  // output column j = input column indices[j]; empty = rows pass unchanged
  int columns = -1;          // the source's values per row; -1 = unknown (checked per row only)

  std::string Validate() const;
  std::string ToString() const;
  int output_size() const { return static_cast<int>(indices.size()); }
};

class map_computer_t {
 public:
  // Throws incorrect_use_exception with settings.Validate()'s text.
  explicit map_computer_t(const map_settings_t& settings);

  const map_settings_t& settings() const { return settings_; }
  // With no indices the processor passes its input message on unchanged.
  bool passes_through() const { return settings_.indices.empty(); }

  // Rows of the picked values, in index order. A row too short for the
  // largest index throws incorrect_use_exception. `out` reuses its storage.
  void process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out) const;

 private:
  map_settings_t settings_;
  std::size_t needed_ = 0;  // values a row needs: largest index + 1
};

SONARO_PROFILE_END
}  // namespace sonaro
