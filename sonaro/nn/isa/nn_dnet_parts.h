#pragma once
// Steps every network of a build takes the same way: binding clones of a
// component's layers, converting matrices between the two kinds, and
// answering rows.

#include <atomic>
#include <memory>
#include <vector>

#include "sonaro/nn/isa/nn_arch_forward_layer.h"
#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

using layer_list_t = std::vector<std::shared_ptr<nn_arch_forward_layer_t>>;

// The build's process-wide network thread count (set_threads; 1 whenever a
// network is constructed). No layer reads it. Atomic: components on other
// threads make their networks at the same time.
std::atomic<int>& dnet_thread_count();

// layers[index]; throws sonaro::incorrect_use_exception outside the list.
const nn_arch_forward_layer_t& layer_at(const layer_list_t& layers, int index);

// Resets every layer, first to last.
void reset_layers(layer_list_t& layers);

// A factory's answer: stores `made` in `out`, or, when nothing was made for
// the id, logs "Can't support <what> type <id>" and throws
// sonaro::incorrect_use_exception "Can't support <what> type." with `out`
// untouched.
std::shared_ptr<sonaro::nn_layer_t>& take_layer(std::shared_ptr<sonaro::nn_layer_t>& out,
                                                std::shared_ptr<sonaro::nn_layer_t> made, uint32_t id);
std::shared_ptr<sonaro::dnet_base_t>& take_dnet(std::shared_ptr<sonaro::dnet_base_t>& out,
                                                std::shared_ptr<sonaro::dnet_base_t> made, int32_t type);

// The template layers of a network component; nullptr after the ERROR line
// "Dnet loading... not a network component" for another component.
const std::vector<std::shared_ptr<sonaro::nn_layer_t>>* component_layers(const sonaro::model_component_t* component);

// Fills `out` with clones of `templates` and turns a final softmax into
// log-softmax. A layer of another build logs "Dnet loading... Layers casting
// error!" and answers false with `out` empty.
bool clone_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates, layer_list_t& out);

// m as the wanted kind (sonaro::MATRIX_DENSE of this build, or
// sonaro::MATRIX_ROWS); m itself when it has it. Another pair logs "CONVERT
// NOT SUPPORTED" and answers nullptr; a row shorter than the first throws
// sonaro::runtime_exception.
std::shared_ptr<sonaro::matrix_t> convert_matrix(std::shared_ptr<sonaro::matrix_t> m, int kind);

// The rows of `s` as a float_matrix_t, each prefixed with the row of the same
// index of `prefix` when given. Throws sonaro::runtime_exception when
// `prefix` has fewer rows than `s`.
std::shared_ptr<sonaro::matrix_t> rows_result(const dense_matrix_t& s, const dense_matrix_t* prefix);

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
