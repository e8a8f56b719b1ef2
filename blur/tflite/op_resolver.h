// Finds the registration of each operator a model uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "blur/tflite/common.h"

namespace tflite {

class OpResolver {
 public:
  virtual ~OpResolver() = default;
  // Null when the operator (at that version) is unknown.
  virtual const TfLiteRegistration* FindOp(int32_t builtin_code, int version) const = 0;
  virtual const TfLiteRegistration* FindOp(const char* custom_name, int version) const = 0;
  // Whether AllocateTensors hands what it can of the graph to the fast backend.
  virtual bool UsesDefaultDelegate() const { return false; }
};

// A resolver filled by hand. Registrations are copied; the copies carry the
// code, name and version they were found under.
class MutableOpResolver : public OpResolver {
 public:
  const TfLiteRegistration* FindOp(int32_t builtin_code, int version) const override;
  const TfLiteRegistration* FindOp(const char* custom_name, int version) const override;
  void AddBuiltin(int32_t builtin_code, const TfLiteRegistration* registration, int version = 1);
  void AddCustom(const char* name, const TfLiteRegistration* registration, int version = 1);

 private:
  std::map<std::pair<int32_t, int>, TfLiteRegistration> builtins_;
  std::map<std::pair<std::string, int>, TfLiteRegistration> customs_;
  std::map<std::pair<std::string, int>, std::string> custom_names_;
};

}  // namespace tflite
