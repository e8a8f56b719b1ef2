#pragma once
// The only names each instruction-set library of the layer products exports.
// Callers use the dispatching multiply (product.h).

#include "kolvar/layers/product.h"

#define KOLVAR_LAYERS_DECLARE_PRODUCT(ns)                                                  \
  namespace tts::layers::ns {                                                              \
  /* multiply's contract, shapes already checked. */                                       \
  void multiply(MatrixView c, ConstMatrixView a, ConstMatrixView b, bool accumulate);     \
  }

KOLVAR_LAYERS_DECLARE_PRODUCT(sse2)
KOLVAR_LAYERS_DECLARE_PRODUCT(avx2)
KOLVAR_LAYERS_DECLARE_PRODUCT(avx512)

#undef KOLVAR_LAYERS_DECLARE_PRODUCT
