/*
 * Keeps each text with its type in one ordered map, guarded by a single mutex, and counts the
 * writes.
 */
#include "platform/korvel/memory_settings_store.h"

namespace core {

void MemorySettingsStore::setValue(const vesk::BasicString<char16_t>& key, const GUID& type,
                                   const Value& value) {
  std::lock_guard lock(mutex_);
  // An existing key gets both its type and its value replaced, so there is one entry per key.
  values_.insert_or_assign(std::u16string(key.view()), Stored{type, value});
  // Overwrites count too: two writes to one key leave one entry but add 2 here.
  ++writes_;
}

bool MemorySettingsStore::getValue(const vesk::BasicString<char16_t>& key,
                                   vesk::BasicString<char16_t>& text) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key.view());
  // On an unknown key text stays untouched, so callers must look at the result.
  if (it == values_.end()) return false;
  text = it->second.value.text();
  return true;
}

std::optional<std::u16string> MemorySettingsStore::text(std::u16string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return std::u16string(it->second.value.text().view());
}

std::optional<GUID> MemorySettingsStore::typeOf(std::u16string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second.type;
}

int MemorySettingsStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace core
