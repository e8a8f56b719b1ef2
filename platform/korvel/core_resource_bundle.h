#pragma once
// A library's message bundle, known by the library's name. The library
// builds it at start, publishes it in its module record and cleans it up
// before it stops.

#include <string>

#include "platform/korvel/korvel_api.h"

namespace core {

class KORVEL_API VORB_ResourceBundle {
 public:
  explicit VORB_ResourceBundle(const char* name);
  ~VORB_ResourceBundle();
  VORB_ResourceBundle(const VORB_ResourceBundle&) = delete;
  VORB_ResourceBundle& operator=(const VORB_ResourceBundle&) = delete;

  // Drops what the bundle holds; the bundle stays named. Idempotent.
  void cleanup();

  const std::string& name() const { return name_; }
  bool isCleanedUp() const { return cleaned_up_; }

 private:
  std::string name_;
  bool cleaned_up_ = false;
};

}  // namespace core
