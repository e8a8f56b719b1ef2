// Reading a 50 MB archive member through the member reader (line-wise,
// byte-wise, bulk) against reading it with zip_fread directly. The archive is
// packed with the zarc tool into a temporary directory when the program starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sonaro/core/archive_password.h"
#include "sonaro/core/zarc_map.h"

namespace {

namespace fs = std::filesystem;

// 50 << 20 is 52,428,800 bytes; make_text() produces exactly this many and finish() expects them
// back.
constexpr size_t kMemberSize = 50u << 20;
const char* const kMember = "nets/big.txt";
std::string g_archive;

// Text lines of random length and letters, like a dictionary or an ARPA file.
std::string make_text(size_t size) {
  // The fixed seed gives the same sequence on each run, so results of different runs compare the
  // same text.
  std::mt19937 gen(1234);
  std::string text;
  text.reserve(size);
  while (text.size() < size) {
    // gen() % 110 is 0 to 109, so a line has 10 to 119 letters.
    const size_t length = 10 + gen() % 110;
    // The size is tested per letter and again before the line feed, so the text stops at exactly
    // `size` bytes, if need be in the middle of a line.
    for (size_t i = 0; i < length && text.size() < size; ++i) text.push_back(static_cast<char>('a' + gen() % 26));
    if (text.size() < size) text.push_back('\n');
  }
  return text;
}

bool build_archive(const fs::path& dir) {
  const fs::path src = dir / "src";
  fs::create_directories(src / "nets");
  {
    // The enclosing block closes the file and frees the text before the pack command reads the
    // directory.
    const std::string text = make_text(kMemberSize);
    std::ofstream out(src / kMember, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return false;
  }
  g_archive = (dir / "bench.zarc").string();
  // The single quotes keep a path with spaces as one word for the shell.
  const std::string command = std::string("'") + SONARO_BINARY_DIR + "/tools/zarc/zarc' pack '" + g_archive + "' '" +
                              src.string() + "'";
  const bool ok = std::system(command.c_str()) == 0;
  fs::remove_all(src);
  return ok;
}

// `bytes` is the count of the last iteration alone, since the loops reset it each time; the rate
// takes the full member size for each iteration.
void finish(benchmark::State& state, int64_t bytes) {
  if (bytes != static_cast<int64_t>(kMemberSize)) state.SkipWithError("member read short");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMemberSize));
}

void BM_zarc_getline(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    // A new map per iteration makes opening the archive part of the measured time, as it is in
    // BM_raw_zip_fread.
    sonaro::zarc_map_t map;
    sonaro::iof_t reader = map.open_file(g_archive, kMember, sonaro::member_kind_t::network);
    std::string line;
    bytes = 0;
    while (!reader->eof()) bytes += reader->getline(line, '\n') + 1;
    // Each line was counted with one line feed: "ab\ncd" gives 2 + 1 + 2 + 1 = 6 for 5 bytes,
    // hence the 1 taken off.
    bytes -= 1;  // the last line has no line feed
    benchmark::DoNotOptimize(line);
  }
  finish(state, bytes);
}

void BM_zarc_get(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    sonaro::zarc_map_t map;
    sonaro::iof_t reader = map.open_file(g_archive, kMember, sonaro::member_kind_t::network);
    int64_t sum = 0;
    bytes = 0;
    for (int c = reader->get(); c != -1; c = reader->get()) {
      // The sum gives the loop a result that depends on each byte, so the compiler cannot drop the
      // reads.
      sum += c;
      ++bytes;
    }
    benchmark::DoNotOptimize(sum);
  }
  finish(state, bytes);
}

// Bulk read in blocks of state.range(0) bytes.
void BM_zarc_read(benchmark::State& state) {
  std::vector<char> block(static_cast<size_t>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    sonaro::zarc_map_t map;
    sonaro::iof_t reader = map.open_file(g_archive, kMember, sonaro::member_kind_t::network);
    bytes = 0;
    // n starts at 1 only to enter the loop. `bytes += n` runs after each read, so the closing read
    // of 0 adds nothing.
    for (int64_t n = 1; n > 0; bytes += n) n = reader->read(block.data(), static_cast<int64_t>(block.size()));
    benchmark::DoNotOptimize(block.data());
  }
  finish(state, bytes);
}

void BM_raw_zip_fread(benchmark::State& state) {
  std::vector<char> block(static_cast<size_t>(state.range(0)));
  // Fetched before the loop, so its lock and copy are not timed.
  const std::string password = sonaro::archive_password();
  int64_t bytes = 0;
  for (auto _ : state) {
    int error = 0;
    zip_t* archive = zip_open(g_archive.c_str(), 0, &error);
    if (!archive) {
      state.SkipWithError("zip_open failed");
      return;
    }
    // Must come before zip_fopen, which takes the default password for an encrypted member.
    zip_set_default_password(archive, password.c_str());
    zip_file_t* file = zip_fopen(archive, kMember, 0);
    bytes = 0;
    // When the member cannot be opened, `bytes` stays 0 and finish() reports the short read.
    if (file) {
      // zip_fread answers -1 on error; raising it to 0 ends the loop without lowering the count.
      for (zip_int64_t n = 1; n > 0; bytes += n) n = std::max<zip_int64_t>(zip_fread(file, block.data(), block.size()), 0);
      zip_fclose(file);
    }
    zip_close(archive);
    benchmark::DoNotOptimize(block.data());
  }
  finish(state, bytes);
}

BENCHMARK(BM_zarc_getline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zarc_get)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zarc_read)->Arg(64 << 10)->Arg(1 << 20)->Arg(kMemberSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_raw_zip_fread)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = (fs::temp_directory_path() / "zarc_bench.XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` must be writable and holds the real directory
  // name afterwards.
  if (!mkdtemp(pattern.data())) {
    std::perror("zarc_bench: cannot make a temporary directory");
    return 1;
  }
  const fs::path dir = pattern;
  int status = 1;
  // Packing happens before the benchmarks run, so none of them times it.
  if (build_archive(dir)) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    status = 0;
  } else {
    std::fprintf(stderr, "zarc_bench: cannot pack the benchmark archive\n");
  }
  // Reached on success and on a failed pack alike, so the large archive does not stay behind.
  fs::remove_all(dir);
  return status;
}
