#pragma once
// Routes this binary's global allocation operators through nimbra.
//
// Include in exactly ONE .cc of a component library. The definitions carry
// default visibility (the standard declares them so); what keeps them inside
// the library is its version script, which exports only the component's
// entry points (components/component_exports.map), so references from the
// library's own objects bind here and the rest of the process keeps the C++
// runtime's operators. Never include it in an executable without such a
// script: there it would replace the operators of the whole process.
//
// AddressSanitizer builds keep the runtime's operators (see
// NIMBRA_ROUTES_COMPONENTS).
//
// The aligned forms are not replaced; they stay with the runtime as a pair.

#include "platform/nimbra/nimbra.h"

#ifdef NIMBRA_ROUTES_COMPONENTS

#include <cstddef>
#include <new>

void* operator new(std::size_t size) { return nimbra_new(size); }
void* operator new[](std::size_t size) { return nimbra_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return nimbra_new_nothrow(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return nimbra_new_nothrow(size);
}
void operator delete(void* block) noexcept { nimbra_delete(block); }
void operator delete[](void* block) noexcept { nimbra_delete(block); }
void operator delete(void* block, std::size_t size) noexcept { nimbra_delete_size(block, size); }
void operator delete[](void* block, std::size_t size) noexcept {
  nimbra_delete_size(block, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept { nimbra_delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { nimbra_delete(block); }

#endif  // NIMBRA_ROUTES_COMPONENTS
