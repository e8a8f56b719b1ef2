/*
 * Registrations live in two ordered maps, keyed by builtin code or custom name together with the
 * version. Adding copies the caller's record, and adding the same key again overwrites the stored
 * one. FindOp returns the address of the map's own entry, which stays valid through later
 * additions because a std::map does not move its elements.
 */
#include "blur/tflite/op_resolver.h"

namespace tflite {

const TfLiteRegistration* MutableOpResolver::FindOp(int32_t builtin_code, int version) const {
  const auto it = builtins_.find({builtin_code, version});
  return it == builtins_.end() ? nullptr : &it->second;
}

const TfLiteRegistration* MutableOpResolver::FindOp(const char* custom_name, int version) const {
  if (custom_name == nullptr) return nullptr;
  const auto it = customs_.find({custom_name, version});
  return it == customs_.end() ? nullptr : &it->second;
}

void MutableOpResolver::AddBuiltin(int32_t builtin_code, const TfLiteRegistration* registration,
                                   int version) {
  TfLiteRegistration r = *registration;
  r.builtin_code = builtin_code;
  r.custom_name = nullptr;
  r.version = version;
  builtins_[{builtin_code, version}] = r;
}

void MutableOpResolver::AddCustom(const char* name, const TfLiteRegistration* registration,
                                  int version) {
  const std::pair<std::string, int> key{name, version};
  TfLiteRegistration r = *registration;
  r.builtin_code = 32;
  // The copy points at a string kept in custom_names_, so the caller's name need not outlive this
  // call.
  r.custom_name = custom_names_.insert_or_assign(key, name).first->second.c_str();
  r.version = version;
  customs_[key] = r;
}

}  // namespace tflite
