#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvar/model/tacotron2_decoder_state.h"
#include "kolvar/model/vocoder_state.h"
#include "kolvar/nlp/speech_segment.h"
#include "kolvar/pipeline/tts_stream.h"

namespace tts::pipeline {

class TacotronHIFIPipeline;

// The per-text state; the pipeline runs its steps.
class TacotronHIFIStream : public TTSStream {
 public:
  enum State { kNotStarted = 0, kFinished = 1, kPauses = 2, kSentence = 3, kDecoding = 4 };

  TacotronHIFIStream(std::shared_ptr<const TacotronHIFIPipeline> pipeline, std::string text, std::string speaker);

  bool empty() const override { return done_; }
  int sample_rate() const override;
  // A failing step leaves its sentence behind (or, when the text cannot be
  // split, ends the stream) before the exception leaves, so the next call
  // goes on instead of failing on the same sentence again.
  void synthesize(std::vector<float>& output) override;

 private:
  friend class TacotronHIFIPipeline;

  std::string speaker_;
  std::string text_;
  std::vector<std::shared_ptr<nlp::SpeechSegment>> segments_;
  uint32_t index_ = 0;
  bool done_ = false;
  model::Tacotron2DecoderState decoding_;
  model::VocoderState vocoding_;
  int state_ = kNotStarted;
  std::shared_ptr<const TacotronHIFIPipeline> pipeline_;
};

}  // namespace tts::pipeline
