// Tensor records of a network description member, read one after another
// as the layers read their weights: from the archive member, and from the
// plain-file reader over the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/nn/nn_numpy_tensor.h"

namespace {

void read_records(const sonaro::iof_t& reader) {
  std::vector<std::vector<float>> rows;
  try {
    for (int record = 0; record < 64 && !reader->eof(); ++record) {
      if (sonaro::read_numpy_tensor(reader, rows) < 0) break;
    }
  } catch (const sonaro::runtime_exception&) {
  } catch (const std::exception& e) {
    if (!sonaro::fuzz::is_conversion_error(e)) throw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::string bytes = fuzz::as_text(data, size);
  const std::string archive = fuzz::write_archive("tensor.zarc", {{"t.numpy", bytes}});
  {
    zarc_map_t archives;
    read_records(archives.open_file(archive, "t.numpy", member_kind_t::network));
  }
  read_records(std::make_shared<if_t>(fuzz::write_scratch("t.numpy", bytes)));
  return 0;
}
