#pragma once

#include <string>
#include <vector>

#include "kolvar/normalizer/token_field.h"

namespace tts::normalizer {

// The serialisations of a field with the fields of every group in every
// order, generated one at a time. The parsed order comes first; a group's
// orders follow in ascending lexicographic order of the children's indices,
// at most 5040 per group, and within one order the first child's variants
// change slowest. The count would multiply across nesting levels (two
// seven-field groups give 50 million): a field yields at most 5040 variants
// in all, the first ones in this order. Generating lazily matters as well,
// since the first variant is usually the one a grammar accepts.
// The field must outlive the generator. Cost: O(variant length) per step.
class TokenVariants {
 public:
  explicit TokenVariants(const TokenField& field);

  std::string current() const;
  // Moves to the next variant; false, and back at the first, when none is left.
  bool next();

 private:
  void reset();
  bool advance();
  void render(std::string& out) const;

  const TokenField* field_;
  std::vector<TokenVariants> children_;  // by position in field_->children
  std::vector<size_t> order_;            // positions, in the current field order
  int orders_done_ = 1;
  int variants_done_ = 1;
};

// Every variant of TokenVariants, in its order.
std::vector<std::string> permute_token(const TokenField& field);

}  // namespace tts::normalizer
