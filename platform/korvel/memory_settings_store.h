#pragma once
// An in-process settings store: a table in memory, for hosts and tests.
// Thread-safe.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/korvel/core_ref_counted.h"
#include "platform/korvel/core_settings_store.h"
#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API MemorySettingsStore : public RefCounted<ISettingsStore> {
 public:
  void setValue(const vesk::BasicString<char16_t>& key, const GUID& type,
                const Value& value) override;
  bool getValue(const vesk::BasicString<char16_t>& key,
                vesk::BasicString<char16_t>& text) override;

  // What the store holds under `key`, and the kind it was stored with.
  std::optional<std::u16string> text(std::u16string_view key) const;
  std::optional<GUID> typeOf(std::u16string_view key) const;
  int writes() const;

 private:
  struct Stored {
    GUID type;
    Value value;
  };
  mutable std::mutex mutex_;
  std::map<std::u16string, Stored, std::less<>> values_;
  int writes_ = 0;
};

}  // namespace core
