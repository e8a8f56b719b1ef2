// The resolver of every built-in operator this interpreter runs.
#pragma once

#include "blur/tflite/op_resolver.h"

namespace tflite::ops::builtin {

// The built-in operators, with the fast backend applied at AllocateTensors.
class BuiltinOpResolver : public MutableOpResolver {
 public:
  BuiltinOpResolver();
  bool UsesDefaultDelegate() const override { return true; }
};

// The same operators, run by the reference kernels only.
class BuiltinOpResolverWithoutDefaultDelegates : public BuiltinOpResolver {
 public:
  bool UsesDefaultDelegate() const override { return false; }
};

}  // namespace tflite::ops::builtin
