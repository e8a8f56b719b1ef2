/*
 * Compares the sizes stated in a layer's description line with its tensor's shape, and on a
 * mismatch builds one ERROR line from both shapes, labelled with the caller's names.
 */
#include "sonaro/nn/isa/nn_stated_shape.h"

#include <initializer_list>
#include <sstream>

#include "sonaro/core/log.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

std::string shape_text(std::initializer_list<int64_t> entries) {
  std::ostringstream out;
  out << "[";
  const char* separator = "";
  for (const int64_t e : entries) {
    out << separator << e;
    separator = ", ";
  }
  out << "]";
  return out.str();
}

}  // namespace

bool stated_shape_fits(const char* layer, std::initializer_list<const char*> names,
                       std::initializer_list<int64_t> stated, std::initializer_list<int64_t> tensor) {
  // The lengths are compared first, so that t cannot run past the end of tensor. A negative size
  // matches anything: {256, -1} fits {256, 80}, while {256, 40} does not.
  bool fits = stated.size() == tensor.size();
  for (auto s = stated.begin(), t = tensor.begin(); fits && s != stated.end(); ++s, ++t) fits = *s < 0 || *s == *t;
  if (fits) return true;
  std::ostringstream named;
  const char* separator = "";
  auto s = stated.begin();
  // Stops at the shorter list; a size without a name still shows in shape_text.
  for (auto n = names.begin(); n != names.end() && s != stated.end(); ++n, ++s) {
    named << separator << *n << " " << *s;
    separator = ", ";
  }
  SONARO_LOG(sonaro::LOG_ERROR) << layer << "::load(iof_t in) the description states " << named.str()
                                << " (shape " << shape_text(stated) << ") but the weights have the shape "
                                << shape_text(tensor);
  return false;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
