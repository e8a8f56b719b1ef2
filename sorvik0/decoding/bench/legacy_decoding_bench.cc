// The legacy word-lattice and squeeze decoders over the current decoders'
// benchmark cases (sonaro/decoding/bench/decoding_bench_cases.h), linked
// into one program with the current decoders' benchmark so that both
// generations are timed in the same run.
#include "sonaro/decoding/bench/decoding_bench_cases.h"
#include "sonaro/decoding/lattice_decoder.h"
#include "sorvik0/decoding/sqz_decoder.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
using legacy_lattice_decoder = lattice_decoder_t;
using legacy_sqz_decoder = sqz_decoder_t;
SONARO_PROFILE_END
}  // namespace sonaro

namespace {

BENCHMARK(BM_Decode<sonaro::legacy_lattice_decoder>)->Apply(args);
BENCHMARK(BM_Decode<sonaro::legacy_sqz_decoder>)->Apply(args);

}  // namespace
