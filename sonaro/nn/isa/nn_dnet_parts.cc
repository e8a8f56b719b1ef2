/*
 * Holds the steps a network needs around its layers' forward passes, from filling and resetting
 * the layer list to changing the form of matrices. Failures come in two sorts: a bad index, a
 * factory that made nothing or rows that do not fit throw, whereas a wrong component, layer or
 * matrix kind is logged and answered with nullptr or false. The one state kept here is the thread
 * count; the rest works on what the caller passes.
 */
#include "sonaro/nn/isa/nn_dnet_parts.h"

#include <algorithm>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_eigen_matrix.h"
#include "sonaro/nn/nn_activation.h"
#include "sonaro/nn/nn_alloc_guard.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_float_matrix.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

namespace {

// The id goes only to the log; the exception text names just the kind of thing refused.
[[noreturn]] void refuse(const char* what, long id) {
  SONARO_LOG(sonaro::LOG_ERROR) << "Can't support " << what << " type " << id;
  throw sonaro::incorrect_use_exception(std::string("Can't support ") + what + " type.");
}

}  // namespace

// A function-local static is built on the first call, so a network made during static
// initialisation elsewhere finds it ready.
std::atomic<int>& dnet_thread_count() {
  static std::atomic<int> count{1};
  return count;
}

// The reference lasts only while the list holds the layer; clone_layers() on the same list ends
// that.
const nn_arch_forward_layer_t& layer_at(const layer_list_t& layers, int index) {
  if (index < 0 || index >= static_cast<int>(layers.size()))
    throw sonaro::incorrect_use_exception("dnet_t: no layer " + std::to_string(index) + " in a network of " +
                                          std::to_string(layers.size()));
  return *layers[index];
}

void reset_layers(layer_list_t& layers) {
  sonaro::releasing_reserve_on_bad_alloc([&] {
    for (auto& layer : layers) layer->reset();
  });
}

std::shared_ptr<sonaro::nn_layer_t>& take_layer(std::shared_ptr<sonaro::nn_layer_t>& out,
                                                std::shared_ptr<sonaro::nn_layer_t> made, uint32_t id) {
  if (!made) refuse("layer", id);
  out = std::move(made);
  return out;
}

std::shared_ptr<sonaro::dnet_base_t>& take_dnet(std::shared_ptr<sonaro::dnet_base_t>& out,
                                                std::shared_ptr<sonaro::dnet_base_t> made, int32_t type) {
  if (!made) refuse("dnet", type);
  out = std::move(made);
  return out;
}

// The pointer reaches into the component, so the caller must keep the component alive while using
// it. A null component fails the cast and is logged like a wrong one.
const std::vector<std::shared_ptr<sonaro::nn_layer_t>>* component_layers(const sonaro::model_component_t* component) {
  const auto* cache = dynamic_cast<const sonaro::dnet_cache_t*>(component);
  if (cache) return &cache->layers;
  SONARO_LOG(sonaro::LOG_ERROR) << "Dnet loading... not a network component";
  return nullptr;
}

bool clone_layers(const std::vector<std::shared_ptr<sonaro::nn_layer_t>>& templates, layer_list_t& out) {
  // Emptied first, so the earlier layers are gone even when this call fails.
  out.clear();
  for (const auto& layer : templates) {
    // A null template and a layer of another type both end as a null clone, so one check covers
    // them.
    auto clone = std::dynamic_pointer_cast<nn_arch_forward_layer_t>(layer ? layer->clone() : nullptr);
    if (!clone) {
      out.clear();
      SONARO_LOG(sonaro::LOG_ERROR) << "Dnet loading... Layers casting error!";
      return false;
    }
    out.push_back(std::move(clone));
  }
  // Done after the loop because only the last layer is changed. In nn_ctx_linear_layer_t the
  // activation belongs to the clone and not to the shared params, so its template keeps softmax.
  if (!out.empty() && out.back()->activation() == sonaro::ACT_SOFTMAX)
    out.back()->set_activation(sonaro::ACT_LOG_SOFTMAX);
  return true;
}

std::shared_ptr<sonaro::matrix_t> convert_matrix(std::shared_ptr<sonaro::matrix_t> m, int kind) {
  // A null m gets past this test, fails both casts below and ends in the logged nullptr.
  if (m && m->kind() == kind) return m;
  auto* row_matrix = dynamic_cast<const sonaro::float_matrix_t*>(m.get());
  if (row_matrix && kind == sonaro::MATRIX_DENSE) {
    const auto& rows = row_matrix->data;
    const long cols = m->cols();
    sonaro::check_dense_size(static_cast<long>(rows.size()), cols);
    auto dense = std::make_shared<eigen_matrix_t>();
    dense->data.resize(static_cast<long>(rows.size()), cols);
    // With 3 values in the first row, a row of 2 throws and a row of 5 gives only its first 3,
    // since the map covers cols values.
    for (long r = 0; r < dense->data.rows(); ++r) {
      if (static_cast<long>(rows[r].size()) < cols)
        throw sonaro::runtime_exception("dnet_t: row " + std::to_string(r) + " has " + std::to_string(rows[r].size()) +
                                        " values, the first has " + std::to_string(cols));
      dense->data.row(r) = Eigen::Map<const dense_vector_t>(rows[r].data(), cols);
    }
    return dense;
  }
  auto* dense = dynamic_cast<const eigen_matrix_t*>(m.get());
  if (dense && kind == sonaro::MATRIX_ROWS) {
    auto out = std::make_shared<sonaro::float_matrix_t>();
    out->data.resize(dense->data.rows());
    // The matrix is row-major, so a row is the unbroken range from its data() to data() + cols().
    for (long r = 0; r < dense->data.rows(); ++r)
      out->data[r].assign(dense->data.row(r).data(), dense->data.row(r).data() + dense->data.cols());
    return out;
  }
  SONARO_LOG(sonaro::LOG_ERROR) << "CONVERT NOT SUPPORTED";
  return nullptr;
}

std::shared_ptr<sonaro::matrix_t> rows_result(const dense_matrix_t& s, const dense_matrix_t* prefix) {
  // Without a prefix the width is 0, so the first copy is skipped and the values of s start at
  // column 0.
  const long width = prefix ? prefix->cols() : 0;
  // More prefix rows than s has are accepted; the surplus ones are left out.
  if (prefix && prefix->rows() < s.rows())
    throw sonaro::runtime_exception("dnet_t::forward: " + std::to_string(s.rows()) + " output rows for " +
                                    std::to_string(prefix->rows()) + " input rows cannot carry the input");
  auto out = std::make_shared<sonaro::float_matrix_t>();
  out->data.resize(s.rows());
  for (long r = 0; r < s.rows(); ++r) {
    std::vector<float>& row = out->data[r];
    // With a prefix 40 wide and s 10 wide the row holds 50 values, and those of s start at index
    // 40.
    row.resize(width + s.cols());
    if (width) std::copy(prefix->row(r).data(), prefix->row(r).data() + width, row.begin());
    std::copy(s.row(r).data(), s.row(r).data() + s.cols(), row.begin() + width);
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
