/*
 * Fills at most one of the two vectors, one entry per width in features; which of them is
 * non-empty is what later selects the kind of normalisation.
 */
#include "kolvar/model/tacotron2_conv_norms.h"

namespace tts::model {

namespace {
constexpr float kEpsilon = 1e-5f;
}  // namespace

Tacotron2ConvNorms::Tacotron2ConvNorms(const std::string& norm, const std::vector<int>& features) {
  for (int n : features) {
    if (norm == "bn") batch_.emplace_back(n, kEpsilon);
    if (norm == "layernorm") layer_.emplace_back(n, kEpsilon, true);
  }
}

void Tacotron2ConvNorms::apply(int i, layers::Matrix& x) const {
  // at() throws std::out_of_range for an index past the widths given; with both vectors empty, i
  // is never looked at.
  if (!batch_.empty()) x = batch_.at(i).forward(x);
  if (!layer_.empty()) x = layer_.at(i).forward(x);
}

}  // namespace tts::model
