// A native add-in built against the host's interface header. Variants by
// definition: TEST_CAPS (SetPlatformCapabilities answer; undefined: not
// exported), TEST_FAIL_INIT (init answers false), TEST_NO_DESTROY (no
// DestroyObject). Its "Trace" property lists what the host called.

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessaly/add_in_interfaces.h"

namespace {

using namespace tessaly;

// The two spellings of one member. A member's position in its table is the number the host passes
// back in later calls, so reordering a table renumbers its members.
struct Names {
  const char16_t* name;
  const char16_t* alias;
};

// Methods: Add(a, b = 10) -> a + b, or for a date a the date b months on;
// Concat(text) -> text + "!"; Fire(threads, count) raises count external
// events on each of threads threads; Status() sets the status line and
// reports an error (waiting); Fill(a, b = 2, c = "three") doubles a, or
// moves a date a month on; Size(blob) -> byte count; Confirm(text) -> the
// platform's answer. Dates move on without carrying into the year, as a
// careless add-in does: December comes back as month 12 of the zero-based
// field.
const Names kMethods[] = {{u"Add", u"Plus"},     {u"Concat", u"Join"}, {u"Fire", u"Raise"},
                          {u"Status", u"State"}, {u"Fill", u"Füllen"}, {u"Size", u"Len"},
                          {u"Confirm", u"Ask"}};
// Runs parallel to kMethods, as kReturns does: index 4 is Fill, with 3 parameters and no return
// value. A new method needs an entry in all three tables and a higher 7 in the class's bounds
// checks.
const std::int32_t kParams[] = {2, 1, 2, 0, 3, 1, 1};
// The true entries (0, 1, 5, 6) are the methods callAsFunction handles; the false ones (2, 3, 4)
// belong to callAsProcedure.
const bool kReturns[] = {true, true, false, false, false, true, true};
// Properties: Counter (read, write), Trace (read only).
const Names kProps[] = {{u"Counter", u"Zähler"}, {u"Trace", u"Spur"}};

// Compares both spellings exactly, case included, and returns the index or -1. The null check
// comes first because comparing a std::u16string with a null pointer is undefined.
std::int32_t find(const Names* table, std::int32_t n, const char16_t* name) {
  if (name == nullptr) return -1;
  for (std::int32_t i = 0; i < n; ++i)
    if (std::u16string(table[i].name) == name || std::u16string(table[i].alias) == name) return i;
  return -1;
}

// Text can be handed out only after setMemoryManager, since copy() fails without memory_; Fire,
// Status and Confirm need the host_ that init stores.
class FullAddIn final : public IComponentBase {
 public:
  bool init(IAddInDefBaseEx* host) override {
    host_ = host;
    trace_ += u"init;";
#ifdef TEST_FAIL_INIT
    // The host pointer and the trace entry are kept even though the answer is a refusal.
    return false;
#else
    return true;
#endif
  }
  bool setMemoryManager(IMemoryManager* memory) override {
    memory_ = memory;
    trace_ += u"memory;";
    return true;
  }
  std::int32_t getInfo() override { return 2000; }
  void done() override {}

  bool registerExtension(const char16_t** name) override {
    *name = copy(u"TestExt");
    return *name != nullptr;
  }
  std::int32_t getPropertyCount() override { return 2; }
  std::int32_t findProperty(const char16_t* name) override { return find(kProps, 2, name); }
  // Alias 0 picks the name, any other value the alias. Null means either a number out of range or
  // a failed copy.
  const char16_t* getPropertyName(std::int32_t n, std::int32_t alias) override {
    if (n < 0 || n >= 2) return nullptr;
    return copy(alias == 0 ? kProps[n].name : kProps[n].alias);
  }
  // Trace is handed out as a copy of the text so far, so a later host call does not change a value
  // already read.
  bool getPropertyValue(std::int32_t n, NativeValue* value) override {
    if (n == 0) {
      value->type = kNativeI4;
      value->value.i32 = counter_;
      return true;
    }
    if (n == 1) return setText(*value, trace_);
    return false;
  }
  // A value of another type is refused and leaves counter_ as it was.
  bool setPropertyValue(std::int32_t n, NativeValue* value) override {
    if (n != 0 || value->type != kNativeI4) return false;
    counter_ = value->value.i32;
    return true;
  }
  bool isPropertyReadable(std::int32_t n) override { return n == 0 || n == 1; }
  bool isPropertyWritable(std::int32_t n) override { return n == 0; }
  std::int32_t getMethodCount() override { return 7; }
  std::int32_t findMethod(const char16_t* name) override { return find(kMethods, 7, name); }
  const char16_t* getMethodName(std::int32_t n, std::int32_t alias) override {
    if (n < 0 || n >= 7) return nullptr;
    return copy(alias == 0 ? kMethods[n].name : kMethods[n].alias);
  }
  std::int32_t getParamCount(std::int32_t m) override { return m >= 0 && m < 7 ? kParams[m] : 0; }
  // False means there is no default, but also that the text default could not be allocated.
  bool getParamDefaultValue(std::int32_t m, std::int32_t p, NativeValue* value) override {
    if (m == 0 && p == 1) {
      value->type = kNativeI4;
      value->value.i32 = 10;
      return true;
    }
    if (m == 4 && p == 1) {
      value->type = kNativeI4;
      value->value.i32 = 2;
      return true;
    }
    if (m == 4 && p == 2) return setText(*value, u"three");
    return false;
  }
  // The range test must stay ahead of the table lookup, which it guards.
  bool hasReturnValue(std::int32_t m) override { return m >= 0 && m < 7 && kReturns[m]; }
  bool callAsProcedure(std::int32_t m, NativeValue* params, std::int32_t count) override {
    if (m == 2 && count == 2) return fire(params[0].value.i32, params[1].value.i32);
    if (m == 3) {
      host_->SetStatusLine(u"busy");
      // The method succeeds or fails as AddError answers.
      return host_->AddError(1, u"full", u"status failed", 7);
    }
    // The result goes back through the caller's own parameter: 21 becomes 42. The count must be 3,
    // so omitted arguments have to be filled in before the call.
    if (m == 4 && count == 3 && params[0].type == kNativeI4) {
      params[0].value.i32 *= 2;
      return true;
    }
    if (m == 4 && count == 3 && params[0].type == kNativeDate) {
      params[0].value.date.month0 += 1;
      return true;
    }
    return false;
  }
  bool callAsFunction(std::int32_t m, NativeValue* result, NativeValue* params,
                      std::int32_t count) override {
    if (m == 0 && count == 2 && params[0].type == kNativeI4 && params[1].type == kNativeI4) {
      result->type = kNativeI4;
      result->value.i32 = params[0].value.i32 + params[1].value.i32;
      return true;
    }
    // Copying the whole value first keeps the type and the other date fields; only the month then
    // moves. January (0) plus 10 gives 10, November.
    if (m == 0 && count == 2 && params[0].type == kNativeDate && params[1].type == kNativeI4) {
      *result = params[0];
      result->value.date.month0 += params[1].value.i32;
      return true;
    }
    // The text is taken by its length, not up to a terminator, so embedded zeros survive.
    if (m == 1 && count == 1 && params[0].type == kNativeWideText)
      return setText(*result, std::u16string(params[0].value.wide.text, params[0].value.wide.length) + u"!");
    if (m == 5 && count == 1 && params[0].type == kNativeBlob) {
      result->type = kNativeI4;
      result->value.i32 = static_cast<std::int32_t>(params[0].value.block.length);
      return true;
    }
    if (m == 6 && count == 1 && params[0].type == kNativeWideText) {
      // A host without this interface makes the call fail; otherwise askConfirmation fills in the
      // result itself.
      auto* box = static_cast<IMsgBoxN*>(host_->getInterface(kMsgBox));
      return box != nullptr && box->askConfirmation(params[0].value.wide.text, result);
    }
    return false;
  }

  void setLocale(const char16_t* locale) override { trace_ += u"locale=" + std::u16string(locale) + u";"; }
  void setUserInterfaceLanguageCode(const char16_t* code) override {
    trace_ += u"language=" + std::u16string(code) + u";";
  }

 private:
  // Allocates from the host's memory manager and never frees the block here. The size is in bytes
  // with the terminator: "Add" takes (3 + 1) * 2 = 8.
  char16_t* copy(const std::u16string& text) {
    void* block = nullptr;
    if (memory_ == nullptr || !memory_->allocateMemory(&block, (text.size() + 1) * 2)) return nullptr;
    std::memcpy(block, text.c_str(), (text.size() + 1) * 2);
    return static_cast<char16_t*>(block);
  }
  // On a failed copy the value stays untouched. The length leaves out the terminator: "three"
  // gives 5.
  bool setText(NativeValue& value, const std::u16string& text) {
    char16_t* block = copy(text);
    if (block == nullptr) return false;
    value.type = kNativeWideText;
    value.value.wide.text = block;
    value.value.wide.length = static_cast<std::uint32_t>(text.size());
    return true;
  }
  // Returns only when all the threads have ended, so the captured this outlives their use of it. 3
  // threads with a count of 100 raise 300 events; zero or fewer threads raise none and still
  // succeed.
  bool fire(std::int32_t threads, std::int32_t count) {
    std::vector<std::thread> workers;
    for (std::int32_t t = 0; t < threads; ++t)
      workers.emplace_back([this, t, count] {
        // One digit only, so names repeat from the eleventh thread on: t = 12 gives "thread2".
        const std::u16string source = u"thread" + std::u16string(1, char16_t(u'0' + t % 10));
        for (std::int32_t i = 0; i < count; ++i) host_->ExternalEvent(source.c_str(), u"tick", u"data");
      });
    // Destroying a std::thread that is still joinable would terminate the process.
    for (auto& w : workers) w.join();
    return true;
  }

  IAddInDefBaseEx* host_ = nullptr;
  IMemoryManager* memory_ = nullptr;
  std::int32_t counter_ = 0;
  std::u16string trace_;
};

}  // namespace

// C linkage and default visibility keep each name unmangled and exported for lookup by name.
#define EXPORT extern "C" __attribute__((visibility("default")))

#ifdef TEST_NO_DESTROY
// Nobody can destroy these objects: the library frees them when it unloads.
static std::vector<std::unique_ptr<FullAddIn>> objects;
#endif

// Answers 1 with a new object, or 0 with *object left alone when an argument is null or the name
// is not exactly "Full".
EXPORT long GetClassObject(const char16_t* name, IComponentBase** object) {
  if (object == nullptr || name == nullptr || std::u16string(name) != u"Full") return 0;
  *object = new FullAddIn();
#ifdef TEST_NO_DESTROY
  objects.emplace_back(static_cast<FullAddIn*>(*object));
#endif
  return 1;
}

#ifdef TEST_CAPS
// The host's offer is ignored; the answer is fixed when the variant is built.
EXPORT int SetPlatformCapabilities(int) { return TEST_CAPS; }
#endif

#ifndef TEST_NO_DESTROY
// Clearing the caller's pointer makes a second call with the same variable return -1 instead of
// deleting twice.
EXPORT long DestroyObject(IComponentBase** object) {
  if (object == nullptr || *object == nullptr) return -1;
  delete *object;
  *object = nullptr;
  return 0;
}
#endif
