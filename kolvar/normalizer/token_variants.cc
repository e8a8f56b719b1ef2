#include "kolvar/normalizer/token_variants.h"

#include <algorithm>
#include <numeric>

namespace tts::normalizer {

namespace {
// 7!: beyond seven fields a group's orders are cut off.
constexpr int kMaxFieldOrders = 5040;
// And so are a field's variants in all, nested groups' included: their
// counts multiply, and each one the verbaliser rejects costs a composition.
constexpr int kMaxVariants = 5040;
}  // namespace

TokenVariants::TokenVariants(const TokenField& field) : field_(&field) {
  if (field.kind != TokenField::kValue) {
    children_.reserve(field.children.size());
    for (const TokenField& child : field.children) children_.emplace_back(child);
  }
  order_.resize(children_.size());
  reset();
}

void TokenVariants::reset() {
  std::iota(order_.begin(), order_.end(), size_t{0});
  std::stable_sort(order_.begin(), order_.end(), [this](size_t a, size_t b) {
    return field_->children[a].index < field_->children[b].index;
  });
  orders_done_ = 1;
  variants_done_ = 1;
  for (TokenVariants& child : children_) child.reset();
}

bool TokenVariants::next() {
  if (variants_done_ >= kMaxVariants || !advance()) {
    reset();
    return false;
  }
  ++variants_done_;
  return true;
}

bool TokenVariants::advance() {
  // Odometer over the children in the current order, the last child fastest.
  for (size_t k = order_.size(); k-- > 0;) {
    if (children_[order_[k]].next()) return true;
  }
  const auto by_index = [this](size_t a, size_t b) {
    return field_->children[a].index < field_->children[b].index;
  };
  if (order_.size() >= 2 && orders_done_ < kMaxFieldOrders &&
      std::next_permutation(order_.begin(), order_.end(), by_index)) {
    ++orders_done_;
    return true;
  }
  return false;
}

void TokenVariants::render(std::string& out) const {
  if (field_->kind == TokenField::kValue) {
    out += field_->to_string();
    return;
  }
  out += field_->name;
  out += " {";
  for (size_t position : order_) {
    out += ' ';
    children_[position].render(out);
  }
  out += " }";
}

std::string TokenVariants::current() const {
  std::string out;
  render(out);
  return out;
}

std::vector<std::string> permute_token(const TokenField& field) {
  std::vector<std::string> variants;
  TokenVariants generator(field);
  do {
    variants.push_back(generator.current());
  } while (generator.next());
  return variants;
}

}  // namespace tts::normalizer
