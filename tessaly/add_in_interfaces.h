#pragma once
// The interfaces between the host and a native add-in, for add-ins built with
// the same compiler as the host: both sides call through these classes, so the
// table layout is the compiler's and nothing is called by slot number.
//
// Ownership: texts and byte blocks the host places in a NativeValue, and the
// texts an add-in returns from registerExtension, getPropertyName and
// getMethodName, come from IMemoryManager::allocateMemory; the side that
// receives them frees them with freeMemory.

#include <cstddef>
#include <cstdint>

namespace tessaly {

// Broken-down time: nine signed 32-bit fields in this order.
struct CalendarRecord {
  std::int32_t second, minute, hour, day, month0, year1900, weekDay, yearDay, daylightSaving;
};

// The add-in value record. The type code sits at 44 on every platform; on
// x86-64 the pointers of the text and block forms are 8 bytes, so their
// length follows at 8.
struct NativeValue {
  union {
    std::int32_t i32;
    std::uint32_t u32;
    double f64;
    CalendarRecord date;
    bool boolean;
    NativeValue* ref;
    struct {
      char* text;
      std::uint32_t length;  // not read
    } narrow;
    struct {
      char16_t* text;
      std::uint32_t length;  // UTF-16 units, terminator not counted
    } wide;
    struct {
      std::uint8_t* bytes;
      std::uint32_t length;
    } block;
  } value;
  std::uint32_t reserved;
  std::uint16_t type;
  std::uint16_t unused;
};
static_assert(sizeof(NativeValue) == 48, "the record is 48 bytes");
static_assert(offsetof(NativeValue, type) == 44, "the type code sits at 44");

// Type codes of NativeValue::type.
enum NativeType : std::uint16_t {
  kNativeEmpty = 0,
  kNativeNull = 1,
  kNativeI4 = 3,
  kNativeR4 = 4,
  kNativeR8 = 5,
  kNativeDate = 7,
  kNativeNarrowText = 8,
  kNativeBool = 11,
  kNativeRef = 12,
  kNativeUI4 = 16,
  kNativeI4Alt = 19,
  kNativeUI4Alt = 20,
  kNativeWideText = 22,
  kNativeBlob = 23,
};

class IInterface {
 public:
  virtual ~IInterface() = default;
};

// Callbacks into the platform. Null texts count as empty.
class IAddInDefBase {
 public:
  virtual ~IAddInDefBase() = default;
  virtual bool AddError(std::uint16_t code, const char16_t* source, const char16_t* description,
                        std::int32_t status) = 0;
  // error and errorText may be null; error is set to 0.
  virtual bool Read(const char16_t* name, NativeValue* value, std::int32_t* error,
                    char16_t** errorText) = 0;
  virtual bool Write(const char16_t* name, NativeValue* value) = 0;
  virtual bool RegisterProfileAs(const char16_t* name) = 0;
  virtual bool SetEventBufferDepth(std::int32_t depth) = 0;
  virtual std::int32_t GetEventBufferDepth() = 0;
  // May be called from any thread of the add-in.
  virtual bool ExternalEvent(const char16_t* source, const char16_t* message,
                             const char16_t* data) = 0;
  virtual void CleanEventBuffer() = 0;
  virtual bool SetStatusLine(const char16_t* text) = 0;
  virtual void ResetStatusLine() = 0;
};

enum InterfaceKind : std::int32_t { kMsgBox = 0, kPlatformInfo = 1, kAttachedInfo = 2 };

class IAddInDefBaseEx : public IAddInDefBase {
 public:
  // Null for an unknown kind; the interface lives as long as the adapter.
  virtual IInterface* getInterface(std::int32_t kind) = 0;
};

class IMemoryManager {
 public:
  virtual ~IMemoryManager() = default;
  // size bytes plus two zero bytes; false when block is null or memory is short.
  virtual bool allocateMemory(void** block, std::uint32_t size) = 0;
  // Frees *block (null is allowed) and nulls it.
  virtual void freeMemory(void** block) = 0;
};

class IMsgBoxN : public IInterface {
 public:
  virtual bool askConfirmation(const char16_t* text, NativeValue* answer) = 0;
  virtual bool showAlert(const char16_t* text) = 0;
};

struct PlatformInfo {
  const char16_t* version;
  const char16_t* second;
  std::int32_t appType;
};

class IPlatformInfoN : public IInterface {
 public:
  // Valid until the next call or the adapter's end; null without a site.
  virtual const PlatformInfo* platformInfo() = 0;
};

class IAttachedInfoN : public IInterface {
 public:
  virtual std::int32_t attachedInfo() = 0;
};

// The add-in object's four tables, in this order.
class IInitDoneBase {
 public:
  virtual ~IInitDoneBase() = default;
  virtual bool init(IAddInDefBaseEx* host) = 0;
  virtual bool setMemoryManager(IMemoryManager* memory) = 0;
  virtual std::int32_t getInfo() = 0;
  virtual void done() = 0;
};

class ILanguageExtenderBase {
 public:
  virtual ~ILanguageExtenderBase() = default;
  virtual bool registerExtension(const char16_t** name) = 0;
  virtual std::int32_t getPropertyCount() = 0;
  virtual std::int32_t findProperty(const char16_t* name) = 0;
  virtual const char16_t* getPropertyName(std::int32_t number, std::int32_t alias) = 0;
  virtual bool getPropertyValue(std::int32_t number, NativeValue* value) = 0;
  virtual bool setPropertyValue(std::int32_t number, NativeValue* value) = 0;
  virtual bool isPropertyReadable(std::int32_t number) = 0;
  virtual bool isPropertyWritable(std::int32_t number) = 0;
  virtual std::int32_t getMethodCount() = 0;
  virtual std::int32_t findMethod(const char16_t* name) = 0;
  virtual const char16_t* getMethodName(std::int32_t number, std::int32_t alias) = 0;
  virtual std::int32_t getParamCount(std::int32_t method) = 0;
  virtual bool getParamDefaultValue(std::int32_t method, std::int32_t param, NativeValue* value) = 0;
  virtual bool hasReturnValue(std::int32_t method) = 0;
  virtual bool callAsProcedure(std::int32_t method, NativeValue* params, std::int32_t count) = 0;
  virtual bool callAsFunction(std::int32_t method, NativeValue* result, NativeValue* params,
                              std::int32_t count) = 0;
};

class ILocaleBase {
 public:
  virtual ~ILocaleBase() = default;
  virtual void setLocale(const char16_t* locale) = 0;
};

class IUserLanguageBase {
 public:
  virtual ~IUserLanguageBase() = default;
  virtual void setUserInterfaceLanguageCode(const char16_t* code) = 0;
};

class IComponentBase : public IInitDoneBase,
                       public ILanguageExtenderBase,
                       public ILocaleBase,
                       public IUserLanguageBase {};

// Entry points of an add-in library, looked up by these names.
using GetClassObjectFn = long (*)(const char16_t* className, IComponentBase** object);
using SetPlatformCapabilitiesFn = int (*)(int level);
using DestroyObjectFn = long (*)(IComponentBase** object);
inline constexpr const char* kGetClassObject = "GetClassObject";
inline constexpr const char* kSetPlatformCapabilities = "SetPlatformCapabilities";
inline constexpr const char* kDestroyObject = "DestroyObject";

}  // namespace tessaly
