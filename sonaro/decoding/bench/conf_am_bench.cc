// The acoustic-model confidence processor over one utterance's partial
// results: a trace of 30 ms frames growing by 3 frames (one 0.1 s buffer) a
// message, with a word ending every 10 frames on its single path. Per
// stream length S seconds the thread's CPU time per second of audio; the
// 240 s utterance also gives its ratio to the 60 s one run before it (1
// where the cost is linear in the utterance).

#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/conf_am_proc.h"

namespace {

constexpr int kShortest = 60;
constexpr int kFramesPerSecond = 33;
constexpr int kWidth = 40;  // symbols of a row

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::vector<std::shared_ptr<sonaro::frame_data_t>> utterance_frames(int count) {
  std::mt19937 gen(5);
  std::normal_distribution<float> logit(0.0f, 3.0f);
  std::vector<std::shared_ptr<sonaro::frame_data_t>> frames;
  for (int i = 0; i < count; ++i) {
    auto f = std::make_shared<sonaro::frame_data_t>();
    f->frame = i;
    f->scores.resize(kWidth);
    double sum = 0.0;
    for (float& v : f->scores) sum += std::exp(static_cast<double>(v = logit(gen)));
    for (float& v : f->scores) v -= static_cast<float>(std::log(sum));
    sonaro::frame_token_t r;
    r.symbol = static_cast<int16_t>(i % 3 == 0 ? 1 + i % (kWidth - 1) : 0);
    r.word = i % 10 == 9 ? 3 + i % 7 : -1;
    r.back = static_cast<int16_t>(i == 0 ? -1 : 0);
    f->tokens.push_back(r);
    frames.push_back(f);
  }
  return frames;
}

void BM_ConfAmUtterance(benchmark::State& state) {
  static double shortest_ms_per_s = 0;
  const int seconds = static_cast<int>(state.range(0));
  const auto frames = utterance_frames(seconds * kFramesPerSecond);
  auto model = std::make_shared<sonaro::model_t>();
  model->get_config()->set_node("components/base/processors/conf", R"({"out_score": "true"})");
  double cpu = 0;
  for (auto _ : state) {
    auto proc = std::make_shared<sonaro::conf_am_proc_t>(model);
    proc->init("components/base/processors/conf/", sonaro::rec_params_t{"pipeline", "base", "base"});
    sonaro::rec_result_t result;
    result.hypotheses.resize(1);
    result.hypotheses[0].text = "w";
    sonaro::decoder_trace_t trace;
    trace.lm_indices = {0};
    auto msg = std::make_shared<sonaro::decoder_msg_t>(sonaro::MSG_DATA, std::move(result), std::move(trace));
    sonaro::rec_hypo_t& h = msg->result.hypotheses[0];
    const double start = thread_seconds();
    for (size_t at = 0; at < frames.size(); at += 3) {
      for (size_t i = at; i < std::min(frames.size(), at + 3); ++i) {
        msg->trace.frames.push_back(frames[i]);
        if (frames[i]->tokens[0].word > 2) {
          h.word_ends.assign(1, {static_cast<int32_t>(i), 0, 0, static_cast<int32_t>(i)});
          h.words.emplace_back();
        }
      }
      if (!h.words.empty()) proc->process(msg);
    }
    cpu += thread_seconds() - start;
    benchmark::DoNotOptimize(h.score);
  }
  const double ms_per_s = 1e3 * cpu / static_cast<double>(state.iterations()) / seconds;
  state.counters["cpu_ms_per_audio_s"] = ms_per_s;
  if (seconds == kShortest) shortest_ms_per_s = ms_per_s;
  else if (shortest_ms_per_s > 0) state.counters["over_shortest"] = ms_per_s / shortest_ms_per_s;
}
BENCHMARK(BM_ConfAmUtterance)->Arg(kShortest)->Arg(240)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
