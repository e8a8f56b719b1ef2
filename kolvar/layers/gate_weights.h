#pragma once

#include <string>

#include "kolvar/io/parameter_dict.h"
#include "kolvar/layers/matrix.h"

namespace tts::layers {

// The four parameters of a recurrent cell with `gates` gate blocks of hidden
// rows each, in the stored orientation (rows are gate units).
struct GateWeights {
  GateWeights(int gates, int input_size, int hidden_size);

  // prefix + "weight_ih" + suffix [G H, in], then "bias_ih", "weight_hh" [G H, H], "bias_hh".
  void load(io::ParameterDict& dict, const std::string& prefix, const std::string& suffix);
  // weight_ih x_t + bias_ih for every column x_t of xt [in x T].
  Matrix project_inputs(const Matrix& xt) const;
  // weight_ih x + bias_ih for one input.
  Vector project_input(const Vector& x) const;

  Matrix weight_ih;
  Vector bias_ih;
  Matrix weight_hh;
  Vector bias_hh;
};

}  // namespace tts::layers
