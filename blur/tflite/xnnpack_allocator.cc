/*
 * Puts a header before each block it hands to XNNPACK and throws when memory runs out. Between
 * BeginXnnpackCall and EndXnnpackCall new blocks join a thread-local list, and freeing a block
 * takes it out again. The end of the call empties the list and, after a failure, frees what was
 * still on it.
 */
#include "blur/tflite/xnnpack_allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tflite {
namespace {

// Sits just before each block: its size for reallocation, and its link in the
// list of blocks of the current call.
struct alignas(std::max_align_t) Header {
  Header* prev;
  Header* next;
  void* base;
  size_t size;
};

thread_local bool in_call = false;
thread_local Header* call_blocks = nullptr;

Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }

void Unlink(Header* h) {
  if (h->prev != nullptr) h->prev->next = h->next;
  if (h->next != nullptr) h->next->prev = h->prev;
  if (call_blocks == h) call_blocks = h->next;
  h->prev = h->next = nullptr;
}

void* AlignedAllocate(void*, size_t alignment, size_t size) {
  alignment = std::max(alignment, alignof(Header));
  // Rounding the header's size up to a multiple of the alignment keeps the block aligned and
  // leaves room for the header right before it: a 32-byte header at alignment 64 gives 95 / 64 *
  // 64 = 64.
  const size_t pad = (sizeof(Header) + alignment - 1) / alignment * alignment;
  void* base = nullptr;
  if (size > SIZE_MAX - pad || posix_memalign(&base, alignment, pad + size) != 0) throw std::bad_alloc();
  char* block = static_cast<char*>(base) + pad;
  Header* h = HeaderOf(block);
  *h = Header{nullptr, nullptr, base, size};
  if (in_call) {
    h->next = call_blocks;
    if (call_blocks != nullptr) call_blocks->prev = h;
    call_blocks = h;
  }
  return block;
}

void* Allocate(void* context, size_t size) { return AlignedAllocate(context, alignof(std::max_align_t), size); }

void Deallocate(void*, void* block) {
  if (block == nullptr) return;
  Header* h = HeaderOf(block);
  Unlink(h);
  std::free(h->base);
}

void* Reallocate(void* context, void* block, size_t size) {
  void* fresh = Allocate(context, size);  // the old block stays whole when this throws
  if (block != nullptr) {
    std::memcpy(fresh, block, std::min(size, HeaderOf(block)->size));
    Deallocate(context, block);
  }
  return fresh;
}

const xnn_allocator kAllocator{nullptr, &Allocate, &Reallocate, &Deallocate, &AlignedAllocate, &Deallocate};

}  // namespace

const xnn_allocator* XnnpackAllocator() { return &kAllocator; }

void BeginXnnpackCall() {
  in_call = true;
  call_blocks = nullptr;
}

void EndXnnpackCall(bool failed) {
  in_call = false;
  while (call_blocks != nullptr) {
    Header* h = call_blocks;
    // Kept blocks need their links cleared too, or freeing one later would write through them into
    // neighbours that may be gone.
    Unlink(h);
    if (failed) std::free(h->base);
  }
}

}  // namespace tflite
