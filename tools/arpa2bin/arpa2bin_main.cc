// arpa2bin: turns an ARPA text language model into the binary file the
// language-model components load.
//
//   arpa2bin [-v] <in.arpa> <out> [--format lm|lm16|arpa]
//
//   lm    ".lm.bin", float32 log-probabilities (multi_arpa_t)
//   lm16  ".lm.bin", binary16 log-probabilities (multi_arpa_t)
//   arpa  ".arpa.bin" (fixed_arpa_t)
//
// Without --format the output name decides: "*.arpa.bin" gives arpa,
// "*.lm.bin" gives lm. The written file is read back before the tool
// reports success. The engine's log goes to standard error, its errors
// only unless -v. Exit status: 0 done, 1 failed, 2 usage.

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/log.h"
#include "sonaro/lm/lm_fixed_arpa.h"
#include "sonaro/lm/lm_multi_arpa.h"

namespace {

constexpr const char* kUsage =
    "usage: arpa2bin [-v] <in.arpa> <out> [--format lm|lm16|arpa]\n"
    "  lm    .lm.bin with float32 log-probabilities\n"
    "  lm16  .lm.bin with binary16 log-probabilities\n"
    "  arpa  .arpa.bin (one table of fixed records)\n"
    "without --format, an output ending in .arpa.bin gives arpa and one ending in .lm.bin gives lm\n"
    "the 1-grams must begin with <unk>, <s> and </s>, in this order\n"
    "the engine's errors go to standard error; -v adds its information lines\n"
    "exit status: 0 written and read back, 1 failed, 2 bad command line\n";

struct options_t {
  std::string input, output, format;
  bool verbose = false;
  bool help = false;
};

// The engine's lines on standard error instead of the console and log
// files in the working directory; information only when asked for.
class stderr_log_t final : public sonaro::internal_log_handler_t {
 public:
  explicit stderr_log_t(bool verbose) : shown_(verbose ? sonaro::LOG_INFO : sonaro::LOG_ERROR) {}
  void log(int level, std::string text) override {
    if (level > shown_) return;
    std::cerr << (level == sonaro::LOG_ERROR ? "ERROR: " : level == sonaro::LOG_INFO ? "INFO: " : "DEBUG: ") << text;
    if (text.empty() || text.back() != '\n') std::cerr << '\n';
  }

 private:
  int shown_;
};

// What keeps `path` from being read as a text file, or empty.
std::string input_problem(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return "'" + path + "' cannot be read: " + ec.message();
  if (!std::filesystem::exists(status)) return "'" + path + "' does not exist";
  if (std::filesystem::is_directory(status)) return "'" + path + "' is a directory, not an ARPA file";
  if (!std::ifstream(path)) return "'" + path + "' cannot be read: " + std::strerror(errno);
  return {};
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// False (after a message) on a usage error.
bool parse(int argc, char** argv, options_t& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--format") {
      if (i + 1 >= argc) {
        std::cerr << "arpa2bin: --format needs a value\n";
        return false;
      }
      options.format = argv[++i];
    } else if (arg.rfind("--format=", 0) == 0) {
      options.format = arg.substr(9);
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::cerr << "arpa2bin: unknown option '" << arg << "'\n";
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (!positional.empty()) options.input = positional[0];
  if (positional.size() != 2) {
    std::cerr << "arpa2bin: expected an input and an output file\n";
    return false;
  }
  options.output = positional[1];
  if (options.format.empty()) {
    if (ends_with(options.output, ".arpa.bin")) options.format = "arpa";
    if (ends_with(options.output, ".lm.bin")) options.format = "lm";
    if (options.format.empty()) {
      std::cerr << "arpa2bin: no --format given, and the output '" << options.output
                << "' ends in neither .lm.bin (lm) nor .arpa.bin (arpa), the extensions that choose one\n";
      return false;
    }
  }
  if (options.format != "lm" && options.format != "lm16" && options.format != "arpa") {
    std::cerr << "arpa2bin: format must be lm, lm16 or arpa, not '" << options.format << "'\n";
    return false;
  }
  return true;
}

// The first three words of the 1-grams of `path`. Only what follows
// "\data\" is the model: text above it, such as a description of the format,
// is not read.
std::vector<std::string> first_unigrams(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> order;
  bool data = false;
  bool unigrams = false;
  for (std::string line; order.size() < 3 && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!data) {
      data = line == "\\data\\";
      continue;
    }
    if (line.rfind('\\', 0) == 0) {
      unigrams = line.substr(0, line.find_last_not_of(" \t") + 1) == "\\1-grams:";
      continue;
    }
    std::istringstream fields(line);
    std::string score, word;
    if (unigrams && fields >> score >> word) order.push_back(word);
  }
  return order;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
  return text;
}

int convert(const options_t& options) {
  std::unique_ptr<sonaro::lm_base_t> lm;
  if (options.format == "arpa") {
    lm = std::make_unique<sonaro::fixed_arpa_t>();
  } else {
    lm = std::make_unique<sonaro::multi_arpa_t>();
  }
  if (!lm->load_arpa(options.input)) {
    std::cerr << "arpa2bin: cannot load ARPA model '" << options.input << "'\n";
    // The engine gives the special words the first three ids.
    const std::vector<std::string> wanted = {"<unk>", "<s>", "</s>"};
    const std::vector<std::string> found = first_unigrams(options.input);
    if (found != wanted) {
      std::cerr << "arpa2bin: the 1-grams must begin with " << joined(wanted) << " in this order; '"
                << options.input << "' begins with " << (found.empty() ? "no 1-gram" : joined(found)) << "\n";
    }
    return 1;
  }
  if (const auto* fixed = dynamic_cast<const sonaro::fixed_arpa_t*>(lm.get()); fixed && fixed->unk_history_ngrams()) {
    std::cerr << "arpa2bin: warning: " << fixed->unk_history_ngrams()
              << " n-grams have \"<unk>\" before their last word; the arpa format cannot tell them from the shorter "
                 "n-gram and scores them in its place (lm and lm16 keep them apart)\n";
  }
  const int float_format = options.format == "lm16" ? 16 : 32;
  if (!lm->save_binary(options.output, float_format)) {
    std::cerr << "arpa2bin: cannot write '" << options.output << "'\n";
    return 1;
  }
  std::unique_ptr<sonaro::lm_base_t> check;
  if (options.format == "arpa") {
    check = std::make_unique<sonaro::fixed_arpa_t>();
  } else {
    check = std::make_unique<sonaro::multi_arpa_t>();
  }
  if (!check->load_binary(std::make_shared<sonaro::if_t>(options.output)) || check->vocab_size() != lm->vocab_size()) {
    std::cerr << "arpa2bin: '" << options.output << "' does not read back\n";
    return 1;
  }
  std::cerr << "arpa2bin: wrote '" << options.output << "' (" << options.format << ", " << lm->vocab_size()
            << " words)\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  options_t options;
  const bool usable = parse(argc, argv, options);
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  // Said even when the command line is wrong too: both need mending.
  const std::string problem = options.input.empty() ? std::string() : input_problem(options.input);
  if (!problem.empty()) std::cerr << "arpa2bin: the input " << problem << "\n";
  if (!usable) {
    std::cerr << kUsage;
    return 2;
  }
  if (!problem.empty()) return 1;
  sonaro::log_t::instance().set_handler(std::make_shared<stderr_log_t>(options.verbose));
  try {
    return convert(options);
  } catch (const std::exception& e) {
    std::cerr << "arpa2bin: " << e.what() << "\n";
    return 1;
  }
}
