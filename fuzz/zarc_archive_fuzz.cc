// A model archive as a user hands it over: the archive file itself, its
// members read byte-, line- and block-wise, and its configuration.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sonaro/core/json_config.h"
#include "sonaro/core/zarc_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sonaro;
  fuzz::quiet_log();
  const std::string path = fuzz::write_scratch("archive.zarc", fuzz::as_text(data, size));
  {
    zarc_map_t archives;
    int mode = 0;
    for (const char* member : {"config.json", "am.numpy", "numbers.bpe", "numbers.lm.bin", "a/b"}) {
      try {
        iof_t reader = archives.open_file(path, member, member_kind_t::network);
        if (!reader->is_open()) continue;
        (void)reader->size();
        std::string line;
        char block[4096];
        // Bounded: a member may claim any size.
        for (int step = 0; step < 4096 && !reader->eof(); ++step) {
          switch ((mode + step) % 3) {
            case 0: (void)reader->get(); break;
            case 1: reader->getline(line, '\n'); break;
            default: (void)reader->read(block, sizeof block); break;
          }
        }
      } catch (const member_over_limit_exception&) {
      }
      ++mode;
    }
  }
  json_config_t config;
  (void)config.load(path, "config.json");
  return 0;
}
