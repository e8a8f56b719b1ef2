#include "platform/korvel/core_resource_bundle.h"

namespace core {

VORB_ResourceBundle::VORB_ResourceBundle(const char* name) : name_(name == nullptr ? "" : name) {}

VORB_ResourceBundle::~VORB_ResourceBundle() = default;

void VORB_ResourceBundle::cleanup() { cleaned_up_ = true; }

}  // namespace core
