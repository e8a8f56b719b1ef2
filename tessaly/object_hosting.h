#pragma once
// What the control loop needs of a hosted object and of its thread. The full
// site with its adapters plugs in behind these interfaces.

#include <cstdint>
#include <memory>
#include <string>

namespace tessaly {

class IAddInSite {
 public:
  virtual ~IAddInSite() = default;
  // An empty base path means no logging.
  virtual void setLogPath(const std::string& base) = 0;
  virtual void setLocale(const std::u16string& locale) = 0;
  virtual void setLanguageCode(const std::u16string& code) = 0;
  // Connects the object's data pipe; false when it did not open in time.
  virtual bool connectData(const std::string& pipe_name) = 0;
};

// Handed to a new object thread, moved in as one record.
struct ObjectThreadArgs {
  std::shared_ptr<IAddInSite> site;
  std::u16string className;
  std::int32_t addInType = 0;
  std::u16string componentPath;
  std::string callbackChannel;
};

class IObjectHosting {
 public:
  virtual ~IObjectHosting() = default;
  virtual std::shared_ptr<IAddInSite> CreateSite() = 0;
  // Starts the object's detached thread; false when it could not start,
  // and the object is dropped with its site.
  virtual bool StartObjectThread(ObjectThreadArgs args) = 0;
  // Object threads that have not finished yet.
  virtual std::int32_t RunningThreads() const = 0;
};

}  // namespace tessaly
