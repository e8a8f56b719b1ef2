// Heap allocations per second of audio while a stream runs through the queue
// engine (the component's path) with the committed number model: the
// committed test WAVs one after another as one stream that never ends an
// utterance, pushed in 0.1 s buffers, with a client notifier receiving every
// partial result.
//   BM_StreamAllocations/S   a stream of S seconds; the first second warms up
//     allocs_per_audio_s       allocations per second of audio after it
//     allocs_last_audio_s      allocations in the stream's last second
//     quiet_allocs_per_audio_s the same rate over the pushes that handed the
//     quiet_last_audio_s       client nothing (the results it receives, and
//                              their conversion, grow with the utterance),
//                              after the first second and in the last three
//     partials_per_audio_s     partial results handed to the client
// Each push is waited for, so that its allocations are its own.
// Every thread's allocations are counted (sonaro/core/tests/allocation_counter.h).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sonaro/core/log.h"
#include "sonaro/core/tests/allocation_counter.h"
#include "sonaro/engine/create_asr_engine.h"
#include "sonaro/engine/tests/numbers_stream_audio.h"

namespace {

const std::string kArchive = sonaro::testing::kNumbersModelDir + "/numbers.zarc";
constexpr size_t kChunk = sonaro::testing::kNumbersRate / 10;
constexpr size_t kChunksPerSecond = 10;

class partial_counter_t : public sonaro_sdk::client_notifier_t {
 public:
  void notify(int, int code, std::vector<sonaro_sdk::asr_result_t>&) override {
    if (code == 1) ++partials;
  }
  std::atomic<int> partials{0};
};

struct push_costs_t {
  std::uint64_t all = 0;    // allocations of every push counted
  std::uint64_t quiet = 0;  // of the pushes that reported nothing
  int quiet_pushes = 0;
};

// Pushes chunks [from, to) of the audio, each waited for, adding their costs.
bool push_chunks(sonaro_sdk::asr_engine_t& engine, int id, const std::vector<float>& audio, size_t from, size_t to,
                 const partial_counter_t& client, std::vector<float>& chunk, push_costs_t& costs) {
  for (size_t c = from; c < to; ++c) {
    const size_t at = c * kChunk;
    chunk.assign(audio.begin() + static_cast<std::ptrdiff_t>(at),
                 audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), at + kChunk)));
    const int partials = client.partials.load();
    const std::uint64_t before = sonaro::testing::allocation_count();
    if (engine.push_buffer(id, chunk) != 0 || engine.wait_task(id) != 0) return false;
    const std::uint64_t spent = sonaro::testing::allocation_count() - before;
    costs.all += spent;
    if (client.partials.load() == partials) {
      costs.quiet += spent;
      ++costs.quiet_pushes;
    }
  }
  return true;
}

double per_second(std::uint64_t allocations, int pushes) {
  return pushes ? static_cast<double>(allocations) / pushes * kChunksPerSecond : -1.0;
}

void BM_StreamAllocations(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::vector<float> audio = sonaro::testing::numbers_stream_audio(seconds);
  const size_t chunks = audio.size() / kChunk;
  if (chunks < static_cast<size_t>(seconds) * kChunksPerSecond || seconds < 4) {
    state.SkipWithError("test WAVs missing under models/numbers-ru/test");
    return;
  }
  sonaro::log_t::instance().level = 0;
  auto client = std::make_shared<partial_counter_t>();
  auto engine = sonaro_sdk::create_asr_engine(4);
  if (engine->initialize(kArchive, 1, client) != 0) {
    state.SkipWithError("the model archive does not initialise");
    return;
  }
  push_costs_t steady, last, tail;
  int partials = 0;
  std::vector<float> chunk;
  for (auto _ : state) {
    int id = 0;
    sonaro_sdk::request_t request;
    push_costs_t warm;
    const size_t tail_from = chunks - 3 * kChunksPerSecond;
    const size_t last_from = chunks - kChunksPerSecond;
    bool ok = engine->create_stream_task(&id, request) == 0 &&
              push_chunks(*engine, id, audio, 0, kChunksPerSecond, *client, chunk, warm);
    const int partials_before = client->partials.load();
    push_costs_t head;
    ok = ok && push_chunks(*engine, id, audio, kChunksPerSecond, tail_from, *client, chunk, head);
    push_costs_t tail_only, last_only;
    ok = ok && push_chunks(*engine, id, audio, tail_from, last_from, *client, chunk, tail_only);
    ok = ok && push_chunks(*engine, id, audio, last_from, chunks, *client, chunk, last_only);
    partials += client->partials.load() - partials_before;
    ok = engine->end_stream(id, false) == 0 && ok;
    if (!ok) {
      state.SkipWithError("the stream was refused");
      break;
    }
    steady.all += head.all + tail_only.all + last_only.all;
    steady.quiet += head.quiet + tail_only.quiet + last_only.quiet;
    steady.quiet_pushes += head.quiet_pushes + tail_only.quiet_pushes + last_only.quiet_pushes;
    last.all += last_only.all;
    tail.quiet += tail_only.quiet + last_only.quiet;
    tail.quiet_pushes += tail_only.quiet_pushes + last_only.quiet_pushes;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["allocs_per_audio_s"] = static_cast<double>(steady.all) / runs / (seconds - 1);
  state.counters["allocs_last_audio_s"] = static_cast<double>(last.all) / runs;
  state.counters["quiet_allocs_per_audio_s"] = per_second(steady.quiet, steady.quiet_pushes);
  state.counters["quiet_last_audio_s"] = per_second(tail.quiet, tail.quiet_pushes);
  state.counters["partials_per_audio_s"] = partials / runs / (seconds - 1);
  engine->release();
}
BENCHMARK(BM_StreamAllocations)->Arg(5)->Arg(120)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
