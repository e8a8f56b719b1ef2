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
// Sanitizer builds keep the runtime's operators: the sanitizers check that a
// block is freed by the family that allocated it, and blocks cross between
// the library and its host.
//
// The aligned forms are not replaced; they stay with the runtime as a pair.

#ifndef SONARO_SANITIZED

#include <cstddef>
#include <new>

#include "platform/nimbra/nimbra.h"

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

#endif  // SONARO_SANITIZED
