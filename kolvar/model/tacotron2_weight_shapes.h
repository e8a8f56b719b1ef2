#pragma once

#include "kolvar/io/parameter_dict.h"
#include "kolvar/model/tacotron2_config.h"

namespace tts::model {

// Compares every tensor that sizes a layer of the model `config` describes
// (each "weight", and each LSTM cell's "weight_ih" and "weight_hh") with the
// weights file, in binding order, so that a width the file does not back is
// refused before a layer of that width is allocated. Biases and normalisation
// vectors follow from these widths and are left to binding. Marks nothing used.
// Throws TTSException "Parameter not found." for an absent tensor, or
// Tensor shape mismatch in "name": the weights file holds [a,b], "key" v makes [c,d].
// naming the settings of the dimensions that differ. Needs config.validate() empty.
void check_tacotron2_weight_shapes(const Tacotron2Config& config, const io::ParameterDict& parameters);

}  // namespace tts::model
