#pragma once
// The platform's settings store, lent by the process object under
// kSettingsStoreService. Keys and texts are platform strings.

#include "platform/com/com_unknown.h"
#include "platform/korvel/core_value.h"
#include "vesk/string/basic_string.h"

namespace core {

inline constexpr GUID kSettingsStoreService = com::guid("{57358488-BF08-4C25-AFD4-374051D5FEBD}");
// The kind of value components store (a text chosen by the user).
inline constexpr GUID kSettingsValueType = com::guid("{9198936F-CF98-4479-A644-3892A8691B52}");

class ISettingsStore : public IUnknown {
 public:
  static constexpr IID iid = kSettingsStoreService;

  // Stores `value` under `key`, replacing what was there.
  virtual void setValue(const vesk::BasicString<char16_t>& key, const GUID& type,
                        const Value& value) = 0;
  // True with the stored text copied into `text` when the key holds a
  // value; false leaves `text` as it was.
  virtual bool getValue(const vesk::BasicString<char16_t>& key,
                        vesk::BasicString<char16_t>& text) = 0;

 protected:
  ~ISettingsStore() = default;
};

}  // namespace core
