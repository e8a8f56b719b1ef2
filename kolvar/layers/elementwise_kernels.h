#pragma once
// The element-wise kernels each instruction-set library of the layers exports
// beside its product. Callers use the dispatching functions (elementwise.h).

#include <cstdint>

#define KOLVAR_LAYERS_DECLARE_ELEMENTWISE(ns)                                           \
  namespace tts::layers::ns {                                                            \
  /* y[i] = x[i] >= 0 ? x[i] : slope x[i] for i < n; y may be x. */                      \
  void leaky_relu(float* y, const float* x, int64_t n, float slope);                    \
  /* y[i] += x[i] for i < n; y and x do not overlap. */                                  \
  void add(float* y, const float* x, int64_t n);                                        \
  /* Column c of the column-major rows x cols block at y gains row[c]. */                \
  void add_row(float* y, int64_t rows, int64_t cols, int64_t stride, const float* row); \
  }

KOLVAR_LAYERS_DECLARE_ELEMENTWISE(sse2)
KOLVAR_LAYERS_DECLARE_ELEMENTWISE(avx2)
KOLVAR_LAYERS_DECLARE_ELEMENTWISE(avx512)

#undef KOLVAR_LAYERS_DECLARE_ELEMENTWISE
