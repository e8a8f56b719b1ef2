// Frames per second and the 99th percentile of one frame's time (wall, and
// the thread's CPU time, which a busy machine's other work leaves out) for
// the word-lattice and two-step decoders (bench/decoding_bench_cases.h).
#include "sonaro/decoding/bench/decoding_bench_cases.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sonaro/decoding/sqz_decoder.h"

namespace {

BENCHMARK(BM_Decode<sonaro::lattice_decoder_t>)->Apply(args);
BENCHMARK(BM_Decode<sonaro::sqz_decoder_t>)->Apply(args);

}  // namespace

BENCHMARK_MAIN();
