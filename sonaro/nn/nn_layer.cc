/*
 * Supplies the defaults that let a layer without options, tensors or stream state succeed without
 * overriding anything; set_options and load answer true for that reason.
 */
#include "sonaro/nn/nn_layer.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

nn_layer_t::~nn_layer_t() = default;

bool nn_layer_t::set_options(const nn_params_t&) { return true; }

bool nn_layer_t::load(iof_t) { return true; }

void nn_layer_t::reset() {}

char nn_layer_t::activation() const { return 0; }

void nn_layer_t::set_activation(const char&) {}

int nn_layer_t::store_flag() const { return 0; }

SONARO_PROFILE_END
}  // namespace sonaro
