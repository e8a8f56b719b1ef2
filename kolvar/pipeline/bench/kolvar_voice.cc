// Synthesis with the bundled voice (models/numbers-ru-voice) over one
// held-out phrase: the acoustic model alone (encoding and every decoder
// chunk), the vocoder alone (the chunked inference over those chunks), the
// whole pipeline, and the first chunk's latency (a new stream's first
// synthesize call). Counter "rtf": seconds of work per second of audio.
// Reference: tools/bench/kolvar_voice_ref.py runs this beside the same
// PyTorch modules on one thread and prints both with their ratios.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kolvar/io/directory_model_reader.h"
#include "kolvar/model/tacotron2.h"
#include "kolvar/model/vocoder_factory.h"
#include "kolvar/pipeline/tts_pipeline.h"

namespace tts::pipeline {
namespace {

const std::string kVoiceDir = SONARO_SOURCE_DIR "/models/numbers-ru-voice";
constexpr char kVoicePhrase[] = "двести сорок шесть девятьсот шестнадцать сто восемьдесят два";

struct Voice {
  std::shared_ptr<model::Tacotron2> acoustic;
  std::shared_ptr<model::AbstractVocoder> vocoder;
  std::shared_ptr<TTSPipeline> pipeline;
  std::vector<int> ids;  // the phrase with the full stop the sentence tokenizer adds
  std::vector<layers::Matrix> chunks;
  double audio_seconds = 0;
};

// The phrase's characters by their position in the alphabet (one byte or two).
std::vector<int> voice_symbol_ids(const std::vector<std::string>& alphabet, const std::string& text) {
  std::vector<int> ids;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = (static_cast<unsigned char>(text[i]) & 0x80) ? 2 : 1;
    for (std::size_t k = 0; k < alphabet.size(); ++k) {
      if (alphabet[k] == text.substr(i, n)) ids.push_back(static_cast<int>(k));
    }
    i += n;
  }
  return ids;
}

const Voice& voice() {
  static const Voice v = [] {
    Voice v;
    const io::DirectoryModelReader reader(kVoiceDir);
    v.acoustic = model::Tacotron2::load(reader, "acoustic");
    v.vocoder = model::create_vocoder(reader, "vocoder");
    v.pipeline = create_pipeline(kVoiceDir);
    v.ids = voice_symbol_ids(v.acoustic->config().alphabet, std::string(kVoicePhrase) + ".");
    model::Tacotron2DecoderState s = v.acoustic->encode(v.ids, "");
    long frames = 0;
    while (!s.finished) {
      v.chunks.push_back(v.acoustic->decode_chunk(s));
      frames += v.chunks.back().rows();
    }
    v.audio_seconds = static_cast<double>(frames * v.vocoder->hop_length()) / v.acoustic->sample_rate();
    return v;
  }();
  return v;
}

void report_rtf(benchmark::State& state, double audio_seconds) {
  // Inverted rate: CPU seconds over (iterations x audio seconds).
  state.counters["rtf"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
  state.counters["audio_s"] = audio_seconds;
}

void BM_VoiceAcoustic(benchmark::State& state) {
  const Voice& v = voice();
  for (auto _ : state) {
    model::Tacotron2DecoderState s = v.acoustic->encode(v.ids, "");
    while (!s.finished) benchmark::DoNotOptimize(v.acoustic->decode_chunk(s).data());
  }
  report_rtf(state, v.audio_seconds);
}

void BM_VoiceVocoder(benchmark::State& state) {
  const Voice& v = voice();
  layers::Matrix out;
  for (auto _ : state) {
    model::VocoderState carry;
    for (std::size_t i = 0; i < v.chunks.size(); ++i) {
      v.vocoder->infer(out, v.chunks[i], carry, i + 1 == v.chunks.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  report_rtf(state, v.audio_seconds);
}

void BM_VoiceSentence(benchmark::State& state) {
  const Voice& v = voice();
  std::vector<float> out;
  for (auto _ : state) {
    auto stream = v.pipeline->create_stream(kVoicePhrase);
    out.clear();
    while (!stream->empty()) stream->synthesize(out);
    benchmark::DoNotOptimize(out.data());
  }
  report_rtf(state, static_cast<double>(out.size()) / v.pipeline->sample_rate());
}

void BM_VoiceFirstChunk(benchmark::State& state) {
  const Voice& v = voice();
  std::vector<float> out;
  for (auto _ : state) {
    auto stream = v.pipeline->create_stream(kVoicePhrase);
    out.clear();
    stream->synthesize(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["samples"] = static_cast<double>(out.size());
}

BENCHMARK(BM_VoiceAcoustic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceVocoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceSentence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceFirstChunk)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tts::pipeline

BENCHMARK_MAIN();
