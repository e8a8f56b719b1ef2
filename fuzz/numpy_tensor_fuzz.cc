// Tensor records of a network description member, read one after another
// as the layers read their weights.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/zarc_map.h"
#include "sonaro/nn/nn_numpy_tensor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::string archive = fuzz::write_archive("tensor.zarc", {{"t.numpy", fuzz::as_text(data, size)}});
  zarc_map_t archives;
  iof_t reader = archives.open_file(archive, "t.numpy");
  std::vector<std::vector<float>> rows;
  try {
    for (int record = 0; record < 64 && !reader->eof(); ++record) {
      if (read_numpy_tensor(reader, rows) < 0) break;
    }
  } catch (const runtime_exception&) {
  } catch (const std::exception& e) {
    if (!fuzz::is_conversion_error(e)) throw;
  }
  return 0;
}
