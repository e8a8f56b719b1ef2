/*
 * Keeps a bundle's name, with null stored as "", and a flag set by cleanup; repeated cleanups are
 * traced again.
 */
#include "platform/korvel/core_resource_bundle.h"

#include "platform/korvel/core_runtime_trace.h"

namespace core {

VORB_ResourceBundle::VORB_ResourceBundle(const char* name) : name_(name == nullptr ? "" : name) {}

VORB_ResourceBundle::~VORB_ResourceBundle() = default;

void VORB_ResourceBundle::cleanup() {
  trace_runtime("bundle cleanup", name_.c_str());
  cleaned_up_ = true;
}

}  // namespace core
