/*
 * Builds the process data and its counter in one nimbra block, so the last release can free both
 * at once.
 */
#include "platform/korvel/core_process_data.h"

#include <new>

namespace core {

VORB_ProcessData* VORB_ProcessData::create(std::string application_name) {
  void* block = nimbra_new(kBlockHeader + sizeof(VORB_ProcessData));
  auto* bytes = static_cast<unsigned char*>(block);
  // The count goes at offset 8 - 4 = 4, directly before the object, where countOf looks.
  new (bytes + kBlockHeader - sizeof(std::uint32_t)) std::atomic<std::uint32_t>(1);
  try {
    return new (bytes + kBlockHeader) VORB_ProcessData(std::move(application_name));
  } catch (...) {
    nimbra_delete(block);
    throw;
  }
}

VORB_ProcessData::VORB_ProcessData(std::string application_name)
    : application_name_(std::move(application_name)) {}

VORB_ProcessData::~VORB_ProcessData() = default;

}  // namespace core
