/*
 * Turns text into audio samples, one step at a time. The constructor loads the text components,
 * the acoustic model and the vocoder from one directory and refuses parts that do not fit
 * together. After that, synthesize drives a stream through its states: the text is split once,
 * pauses become zeros, and each sentence becomes symbol ids, then mel chunks, then audio. Progress
 * lives in the stream, with index_ naming the current segment. coverage takes the same text path
 * without the models, to report what the alphabet lacks.
 */
#include "kolvar/pipeline/tacotron_hifi_pipeline.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "kolvar/io/json_document.h"
#include "kolvar/io/component_config.h"
#include "kolvar/io/config_problem.h"
#include "kolvar/io/directory_model_reader.h"
#include "kolvar/io/tts_exception.h"
#include "kolvar/model/vocoder_factory.h"
#include "kolvar/nlp/speech_segment.h"
#include "kolvar/nlp/unicode_text.h"
#include "kolvar/nlp_models/text_processor_factory.h"
#include "kolvar/pipeline/pipeline_config.h"
#include "kolvar/pipeline/tacotron_hifi_stream.h"

namespace tts::pipeline {

namespace {

PipelineConfig read_root_config(const io::ModelReader& reader) {
  const io::JsonDocument document = io::parse_json_file(reader.read("config.json"), "config.json");
  return PipelineConfig::from_json(*document);
}

}  // namespace

std::shared_ptr<TTSPipeline> create_pipeline(const std::string& model_directory) {
  return std::make_shared<TacotronHIFIPipeline>(model_directory);
}

TacotronHIFIPipeline::TacotronHIFIPipeline(const std::string& model_directory)
    : alphabet_(std::unordered_map<std::string, int>{}) {
  const auto reader = std::make_shared<io::DirectoryModelReader>(model_directory);
  const PipelineConfig config = read_root_config(*reader);
  tokenizer_ = nlp::SentenceTokenizer::load(*reader, config.sentence_tokenizer);
  processors_ = std::make_shared<nlp::ChainProcessor>();
  for (const std::string& dir : config.processor_directories()) processors_->add(nlp::create_text_processor(*reader, dir));
  acoustic_ = model::Tacotron2::load(*reader, config.acoustic);
  // A pause becomes sample rate x milliseconds / 1000 samples, counted in int.
  if (acoustic_->sample_rate() > std::numeric_limits<int>::max() / nlp::SilenceSegment::kLongestMs) {
    // The limit is divided instead of the rate multiplied, so the check cannot overflow itself.
    // With a longest pause of 5000 ms, 2147483647 / 5000 gives 429496, and 429497 is the first
    // rate refused.
    throw TTSException(io::config_problem("sr", acoustic_->sample_rate(),
                                          "is too high to count the samples of a " +
                                              std::to_string(nlp::SilenceSegment::kLongestMs) + " ms pause"));
  }
  // Streams without a speaker name take the first one; there must be one.
  if (acoustic_->speakers().empty()) throw TTSException("The acoustic model has no speakers: \"speakers_map\" is empty.");
  vocoder_ = model::create_vocoder(*reader, config.vocoder);
  const model::Tacotron2Config& acoustic = acoustic_->config();
  if (vocoder_->mel_channels() != acoustic.in_dim) {
    throw TTSException("The vocoder takes " + std::to_string(vocoder_->mel_channels()) +
                       " mel channels, the acoustic model gives " + std::to_string(acoustic.in_dim) + ".");
  }
  // Decoder steps per chunk times frames per step, multiplied as long rather than int. Four steps
  // of one frame make 4 frames, too few for an overlap of 5.
  vocoder_->check_chunk_frames(long{acoustic.chunk_size} * acoustic.reduction_factor);
  alphabet_ = nlp::Vocabulary<std::string>::from_symbols(acoustic.alphabet);
}

// shared_from_this needs a shared_ptr that already owns the pipeline and throws std::bad_weak_ptr
// otherwise. The stream's share keeps the pipeline alive after the caller drops its own.
std::unique_ptr<TTSStream> TacotronHIFIPipeline::create_stream(const std::string& text, const std::string& speaker) {
  if (!acoustic_->has_speaker(speaker)) throw TTSException("Invalid speaker.");
  return std::make_unique<TacotronHIFIStream>(shared_from_this(), text, speaker);
}

std::unique_ptr<TTSStream> TacotronHIFIPipeline::create_stream(const std::string& text) {
  return std::make_unique<TacotronHIFIStream>(shared_from_this(), text, speakers().front());
}

// One call can pass through several states: it may split the text, write the pauses and still
// decode the first chunk of the next sentence.
void TacotronHIFIPipeline::synthesize(TacotronHIFIStream& s, std::vector<float>& output) const {
  using State = TacotronHIFIStream::State;
  auto next_segment = [&s] {
    ++s.index_;
    s.state_ = s.index_ < s.segments_.size() ? State::kPauses : State::kFinished;
  };
  if (s.state_ == State::kNotStarted) {
    try {
      s.segments_ = tokenizer_.tokenize(s.text_);
    } catch (...) {
      // A text that cannot be split stays unsplittable.
      s.state_ = State::kFinished;
      s.done_ = true;
      throw;
    }
    s.state_ = s.segments_.empty() ? State::kFinished : State::kPauses;
  }
  if (s.state_ == State::kPauses) {
    // Pauses in a row are all written in this call, up to the next sentence or the end.
    while (s.index_ < s.segments_.size()) {
      const auto pause = std::dynamic_pointer_cast<nlp::SilenceSegment>(s.segments_[s.index_]);
      if (!pause) break;
      // Multiplied before dividing, so only the final fraction is lost: 22050 x 150 / 1000 gives
      // 3307 samples. The constructor's rate check keeps the product within int.
      output.insert(output.end(), static_cast<size_t>(sample_rate() * pause->duration_ms / 1000), 0.0f);
      ++s.index_;
    }
    s.state_ = s.index_ < s.segments_.size() ? State::kSentence : State::kFinished;
  }
  try {
    if (s.state_ == State::kSentence) start_sentence(s);
    // start_sentence leaves the state at kSentence when it finds no ids. Such a call may add no
    // samples though more text follows, so callers must go by empty(), not by the output size.
    if (s.state_ == State::kSentence) next_segment();  // no symbol of the alphabet
    else if (s.state_ == State::kDecoding) decode_chunk(s, output);
  } catch (...) {
    // The failing sentence is left behind rather than tried again.
    next_segment();
    // The rethrow skips the check at the end of the method, so done_ has to be set here when the
    // last sentence fails.
    s.done_ = s.state_ == State::kFinished;
    throw;
  }
  if (s.state_ == State::kFinished) s.done_ = true;
}

namespace {

bool speaks(char32_t c) { return nlp::is_letter(c) || nlp::is_number(c); }

// The run without the punctuation and blanks at its ends; empty when that
// is all it holds.
std::string without_end_punctuation(const std::string& run) {
  const std::u32string text = nlp::utf8_to_u32(run);
  const auto quiet = [](char32_t c) { return nlp::is_punctuation(c) || nlp::is_separator(c); };
  const auto first = std::find_if_not(text.begin(), text.end(), quiet);
  // The backward search stops at first, so a run of nothing but punctuation gives an empty range
  // instead of crossed iterators. "42." becomes "42".
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), quiet).base();
  return nlp::u32_to_utf8(std::u32string(first, last));
}

}  // namespace

TextCoverage TacotronHIFIPipeline::coverage(const std::string& text) const {
  TextCoverage result;
  std::string run;  // the characters without a symbol since the last one with
  const auto end_run = [&] {
    if (std::string part = without_end_punctuation(run); !part.empty()) result.left_out.push_back(std::move(part));
    run.clear();
  };
  // Uses the tokenizer, processors and alphabet that synthesis uses; the parts reported are
  // therefore spelled as the processors left them, not as the caller wrote them.
  for (const auto& segment : tokenizer_.tokenize(text)) {
    const auto sentence = std::dynamic_pointer_cast<nlp::TextSegment>(segment);
    if (!sentence) continue;
    const nlp::TokenizedText<std::string> symbols = alphabet_.tokenize(processors_->process(sentence->text));
    for (const nlp::Token& t : symbols.tokens) {
      const std::string piece = symbols.text.substr(t.start, t.end - t.start);
      // Neighbouring unknown tokens join into one part. "HELLO 123" gives two, since the blank
      // between them is a symbol and closes the first.
      if (t.id == -1) {
        run += piece;
        continue;
      }
      end_run();
      const std::u32string kept = nlp::utf8_to_u32(piece);
      result.speech = result.speech || std::any_of(kept.begin(), kept.end(), speaks);
    }
    // Closes the run at the end of the sentence, so that it cannot join with the next one.
    end_run();
  }
  return result;
}

void TacotronHIFIPipeline::start_sentence(TacotronHIFIStream& s) const {
  const auto sentence = std::dynamic_pointer_cast<nlp::TextSegment>(s.segments_[s.index_]);
  if (!sentence) throw TTSException("TextSegment error.");
  std::vector<int> ids;
  for (const nlp::Token& t : alphabet_.tokenize(processors_->process(sentence->text)).tokens) {
    if (t.id != -1) ids.push_back(t.id);
  }
  // Returning with the state unchanged tells synthesize to skip this sentence.
  if (ids.empty()) return;
  s.decoding_ = acoustic_->encode(ids, s.speaker_);
  // Each sentence starts with a fresh vocoder state, so nothing held from the one before reaches
  // its audio.
  s.vocoding_ = model::VocoderState();
  s.state_ = TacotronHIFIStream::kDecoding;
}

void TacotronHIFIPipeline::decode_chunk(TacotronHIFIStream& s, std::vector<float>& output) const {
  const layers::Matrix mel = acoustic_->decode_chunk(s.decoding_);
  // Read only after the acoustic model has decoded, because that call is what advances the state.
  const bool last = s.decoding_.finished;
  layers::Matrix audio;
  // The vocoder holds back its overlap until the last chunk. With 16 samples a frame and an
  // overlap of 1, seven frames in chunks of four give 48 samples, then 64.
  vocoder_->infer(audio, mel, s.vocoding_, last ? 1 : 0);
  output.insert(output.end(), audio.col(0).data(), audio.col(0).data() + audio.rows());
  if (last) {
    ++s.index_;
    s.state_ = s.index_ < s.segments_.size() ? TacotronHIFIStream::kPauses : TacotronHIFIStream::kFinished;
  }
}

}  // namespace tts::pipeline
