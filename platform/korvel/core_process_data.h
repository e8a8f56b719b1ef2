#pragma once
// The platform's data of one process context, shared by counted reference.
//
// The count is the 32-bit word just before the object and is changed
// atomically by whoever holds a reference, components included: the last
// release runs the destructor and frees the block (count included) with
// nimbra_delete. Block layout (x86-64): 4 unused bytes, the count, then the
// object at offset 8.

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/korvel/korvel_api.h"
#include "platform/nimbra/nimbra.h"

namespace core {

class KORVEL_API VORB_ProcessData {
 public:
  static constexpr std::size_t kBlockHeader = 8;

  // A new object whose count is 1 (the caller's reference).
  static VORB_ProcessData* create(std::string application_name);
  ~VORB_ProcessData();
  VORB_ProcessData(const VORB_ProcessData&) = delete;
  VORB_ProcessData& operator=(const VORB_ProcessData&) = delete;

  const std::string& applicationName() const { return application_name_; }

  static std::atomic<std::uint32_t>* countOf(VORB_ProcessData* data) {
    return reinterpret_cast<std::atomic<std::uint32_t>*>(reinterpret_cast<unsigned char*>(data) -
                                                          sizeof(std::uint32_t));
  }

 private:
  explicit VORB_ProcessData(std::string application_name);
  std::string application_name_;
};
static_assert(alignof(VORB_ProcessData) <= VORB_ProcessData::kBlockHeader);

// Adds a reference (null is ignored).
inline void add_ref(VORB_ProcessData* data) {
  if (data != nullptr) VORB_ProcessData::countOf(data)->fetch_add(1, std::memory_order_relaxed);
}

// Drops a reference (null is ignored); the last one destroys and frees.
inline void release(VORB_ProcessData* data) {
  if (data == nullptr) return;
  if (VORB_ProcessData::countOf(data)->fetch_sub(1, std::memory_order_acq_rel) == 1) {
    data->~VORB_ProcessData();
    nimbra_delete(reinterpret_cast<unsigned char*>(data) - VORB_ProcessData::kBlockHeader);
  }
}

// An owned counted reference.
class ProcessDataRef {
 public:
  ProcessDataRef() = default;
  // Takes a reference of its own.
  explicit ProcessDataRef(VORB_ProcessData* data) : data_(data) { add_ref(data_); }
  ProcessDataRef(const ProcessDataRef& other) : ProcessDataRef(other.data_) {}
  ProcessDataRef(ProcessDataRef&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  ProcessDataRef& operator=(ProcessDataRef other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~ProcessDataRef() { reset(); }

  static ProcessDataRef adopt(VORB_ProcessData* data) {
    ProcessDataRef ref;
    ref.data_ = data;
    return ref;
  }
  void reset() { release(std::exchange(data_, nullptr)); }
  VORB_ProcessData* get() const { return data_; }

 private:
  VORB_ProcessData* data_ = nullptr;
};

}  // namespace core
