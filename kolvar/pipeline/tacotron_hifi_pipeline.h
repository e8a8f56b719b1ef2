#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kolvar/model/abstract_vocoder.h"
#include "kolvar/model/tacotron2.h"
#include "kolvar/nlp/chain_processor.h"
#include "kolvar/nlp/sentence_tokenizer.h"
#include "kolvar/nlp/vocabulary.h"
#include "kolvar/pipeline/tts_pipeline.h"

namespace tts::pipeline {

class TacotronHIFIStream;

// Sentence tokenizer, text processor chain, Tacotron2 and a vocoder. Always
// owned through std::shared_ptr (create_pipeline); each stream holds one.
class TacotronHIFIPipeline : public TTSPipeline, public std::enable_shared_from_this<TacotronHIFIPipeline> {
 public:
  // Loads every component of the directory; TTSException when the acoustic
  // model lists no speakers, when the vocoder
  // takes another mel width than the acoustic model gives, or when a chunk
  // of decoded frames is too short for the vocoder's overlap.
  explicit TacotronHIFIPipeline(const std::string& model_directory);

  std::unique_ptr<TTSStream> create_stream(const std::string& text, const std::string& speaker) override;
  std::unique_ptr<TTSStream> create_stream(const std::string& text) override;
  int sample_rate() const override { return acoustic_->sample_rate(); }
  std::vector<std::string> speakers() const override { return acoustic_->speakers(); }
  TextCoverage coverage(const std::string& text) const override;

  // One step of the stream's state machine, appending its samples.
  void synthesize(TacotronHIFIStream& stream, std::vector<float>& output) const;

 private:
  void start_sentence(TacotronHIFIStream& stream) const;
  void decode_chunk(TacotronHIFIStream& stream, std::vector<float>& output) const;

  std::shared_ptr<model::Tacotron2> acoustic_;
  std::shared_ptr<model::AbstractVocoder> vocoder_;
  std::shared_ptr<nlp::ChainProcessor> processors_;
  nlp::SentenceTokenizer tokenizer_;
  nlp::Vocabulary<std::string> alphabet_;
};

}  // namespace tts::pipeline
