/*
 * Holds the state of one text and hands every step to the pipeline, whose shared ownership keeps
 * the loaded models alive as long as the stream exists.
 */
#include "kolvar/pipeline/tacotron_hifi_stream.h"

#include "kolvar/pipeline/tacotron_hifi_pipeline.h"

namespace tts::pipeline {

TacotronHIFIStream::TacotronHIFIStream(std::shared_ptr<const TacotronHIFIPipeline> pipeline, std::string text,
                                       std::string speaker)
    : speaker_(std::move(speaker)), text_(std::move(text)), pipeline_(std::move(pipeline)) {}

int TacotronHIFIStream::sample_rate() const { return pipeline_->sample_rate(); }

void TacotronHIFIStream::synthesize(std::vector<float>& output) { pipeline_->synthesize(*this, output); }

}  // namespace tts::pipeline
