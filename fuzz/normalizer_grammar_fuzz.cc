// The normaliser's two grammar files of a synthesis model directory (input:
// the tagger, kPartSeparator, the verbaliser), loaded as the processor chain
// does, then applied to a short text when they are accepted.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kolvar/io/model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/normalizer/normalizer.h"

namespace {

class GrammarFilesReader : public tts::io::ModelReader {
 public:
  explicit GrammarFilesReader(const std::vector<std::string>& parts)
      : files_{{"m/tokenize_and_classify.fst", parts[0]}, {"m/verbalize.fst", parts[1]}} {}
  std::vector<char> read(const std::string& relative_path) const override {
    const std::string& bytes = files_.at(relative_path);
    return std::vector<char>(bytes.begin(), bytes.end());
  }

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const GrammarFilesReader reader(sonaro::fuzz::split_parts(data, size, 2));
  tts::normalizer::Normalizer normalizer;
  try {
    normalizer.load(reader, "m");
  } catch (const tts::TTSException&) {
    return 0;  // a refused file is the expected answer to a malformed one
  }
  try {
    (void)normalizer.normalize("x 2 \"x\"");
  } catch (const tts::TTSException&) {
    // text the tagger does not accept
  }
  return 0;
}
