// kolvar-synth: speaks a text with a voice directory into a WAV file.
//
//   kolvar-synth MODEL_DIR TEXT OUT.wav
//
// Writes mono IEEE float WAV at the voice's sample rate. Every part of the
// text the voice has no symbols for is named on standard error and left
// out. Exit status: 0 written, 1 failed or nothing to say, 2 usage.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kolvar/pipeline/tts_pipeline.h"
#include "platform/files/checked_file.h"
#include "platform/files/stream_failure.h"
#include "tools/terminal_text/printable.h"

namespace {

using terminal_text::printable;

constexpr const char* kUsage =
    "usage: kolvar-synth MODEL_DIR TEXT OUT.wav\n"
    "\n"
    "Speaks TEXT (UTF-8) with the voice in the model directory MODEL_DIR (such as\n"
    "models/numbers-ru-voice) and writes OUT.wav: mono, 32-bit float samples (WAV\n"
    "format 3), at the voice's sample rate (22050 Hz for the bundled voice).\n"
    "platform-host reads such files at 16000 Hz; sox makes one:\n"
    "  sox OUT.wav -r 16000 OUT-16k.wav\n"
    "\n"
    "Characters the voice has no symbols for (the bundled voice knows lower-case\n"
    "Russian letters, blanks and full stops) are left out, each part with a\n"
    "warning; when nothing is left to say, no file is written. A TEXT that begins\n"
    "with '-' comes after '--'.\n"
    "\n"
    "Exit status: 0 written, 1 failed or nothing to say, 2 bad command line.\n";

// Appends the low byte first, as RIFF files need, whatever the byte order of the machine.
void put16(std::string& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
// The low half goes first, so 0x12345678 is appended as 78 56 34 12.
void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}

// IEEE float format with the fact chunk that non-PCM data needs.
std::string wav_bytes(const std::vector<float>& samples, std::uint32_t rate) {
  // The cast would drop the high bits of a larger size, so synthesize() checks the sample count
  // before it calls this.
  const auto count = static_cast<std::uint32_t>(samples.size());
  std::string b = "RIFF";
  // What follows this field is 4 bytes of WAVE tag, 26 of fmt chunk, 12 of fact chunk, 8 of data
  // header and the samples. One sample gives 54, in a file of 62 bytes.
  put32(b, 50u + 4u * count);
  b += "WAVEfmt ";
  put32(b, 18);
  put16(b, 3);
  put16(b, 1);
  put32(b, rate);
  // Bytes per second for one channel of 4-byte samples: 22050 Hz gives 88200.
  put32(b, rate * 4u);
  put16(b, 4);
  put16(b, 32);
  // The length of the format extension, which is empty. This field is why the fmt chunk is 18
  // bytes long and not 16.
  put16(b, 0);
  b += "fact";
  put32(b, 4);
  put32(b, count);
  b += "data";
  put32(b, 4u * count);
  for (float s : samples) {
    // The bits are copied into an integer so that put32 can order them; 1.0f is 0x3F800000 and
    // goes out as 00 00 80 3F.
    std::uint32_t v;
    std::memcpy(&v, &s, sizeof v);
    put32(b, v);
  }
  return b;
}

// Returns the exit status for main. Each check that can refuse the job comes before the output
// file is opened, so a refused text or a failed synthesis leaves a file already at that path as it
// was.
int synthesize(const std::string& model_argument, const std::string& text, const std::string& out_argument) {
  // Names echoed back are escaped; the files are opened by their own bytes.
  const std::string model = printable(model_argument), out_path = printable(out_argument);
  std::shared_ptr<tts::pipeline::TTSPipeline> pipeline;
  std::error_code error;
  // With the error_code overload a path that cannot be examined gives false instead of an
  // exception, so it gets the same message as a missing one.
  if (!std::filesystem::exists(model_argument, error)) {
    std::cerr << "kolvar-synth: the voice directory " << model << " does not exist\n";
    return 1;
  }
  try {
    pipeline = tts::pipeline::create_pipeline(model_argument);
  } catch (const std::exception& e) {
    std::cerr << "kolvar-synth: cannot load the voice in " << model << ": " << printable(e.what()) << '\n';
    return 1;
  }
  std::vector<float> audio;
  try {
    const tts::pipeline::TextCoverage coverage = pipeline->coverage(text);
    // The warnings come before the test for speech, so a text that is refused as a whole still has
    // its unusable parts named.
    for (const std::string& part : coverage.left_out) {
      std::cerr << "kolvar-synth: warning: the voice in " << model << " cannot say \"" << printable(part)
                << "\"; it is left out\n";
    }
    if (!coverage.speech) {
      std::cerr << "kolvar-synth: nothing in the text can be said by the voice in " << model << "; "
                << out_path << " is not written\n";
      return 1;
    }
    const auto stream = pipeline->create_stream(text);
    while (!stream->empty()) stream->synthesize(audio);
  } catch (const std::exception& e) {
    std::cerr << "kolvar-synth: cannot speak the text with the voice in " << model << ": " << printable(e.what()) << '\n';
    return 1;
  }
  if (audio.empty()) {
    std::cerr << "kolvar-synth: the voice in " << model << " gave no samples; " << out_path << " is not written\n";
    return 1;
  }
  // Keeps the RIFF size, 50 plus 4 bytes a sample, within 32 bits. The limit is 1073741811
  // samples, whose RIFF size is 4294967294.
  if (audio.size() > (UINT32_MAX - 50u) / 4u) {
    std::cerr << "kolvar-synth: " << audio.size() << " samples do not fit in one WAV file\n";
    return 1;
  }
  const int rate = pipeline->sample_rate();
  // Under its name only once whole: a cut-short WAV's header claims more than it holds.
  files::checked_file out(out_argument, files::checked_file::mode::replace);
  // commit() is reached only after a complete write, and failure of either step is reported
  // through the same reason().
  if (!out.write(wav_bytes(audio, static_cast<std::uint32_t>(rate))) || !out.commit()) {
    std::cerr << "kolvar-synth: cannot write " << out_path << ": " << out.reason() << '\n';
    return 1;
  }
  std::cout << audio.size() << " samples at " << rate << " Hz written to " << out_path << '\n';
  // By now the WAV is committed and stays in place; status 1 here means only that the closing
  // message was lost.
  if (const std::string lost = files::stream_failure(std::cout, "to standard output"); !lost.empty()) {
    std::cerr << "kolvar-synth: " << lost << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument count as positional, being shorter than two characters.
    // After "--" everything does, so a TEXT such as "-5" can be given.
    if (options_end || arg.size() < 2 || arg[0] != '-') {
      args.push_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      // Help is answered as soon as it is met, without looking at later arguments or at the number
      // of files given.
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << "kolvar-synth: unknown option '" << printable(arg) << "'\n" << kUsage;
      return 2;
    }
  }
  // The count is checked once all arguments are sorted. An unquoted text of two words makes four
  // arguments, and the message then names the fourth, args[3], as the first one too many.
  if (args.size() != 3) {
    const std::string what =
        args.size() > 3 ? "too many arguments, from '" + printable(args[3]) + "' on; a TEXT of several words is quoted"
                        : "MODEL_DIR, TEXT and OUT.wav are needed, " + std::to_string(args.size()) + " given";
    std::cerr << "kolvar-synth: " << what << '\n' << kUsage;
    return 2;
  }
  return synthesize(args[0], args[1], args[2]);
}
