#include "sonaro/nn/nn_dnet_base.h"

namespace sonaro {

nn_forward_t::~nn_forward_t() = default;

}  // namespace sonaro
