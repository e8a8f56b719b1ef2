/*
 * Turns a row of float ids into rows copied from a lookup table. set_params records the stated
 * sizes and empties the table, load reads a new one and keeps it only after checking it against
 * those sizes, and forward copies one table row per id into output. Clones point at the same
 * table, so a load on one is seen by the others, while each has its own output buffer.
 */
#include "sonaro/nn/isa/nn_embedding_layer.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_numpy_loader.h"
#include "sonaro/nn/isa/nn_stated_shape.h"
#include "sonaro/nn/nn_layer_ids.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN

nn_embedding_layer_t::nn_embedding_layer_t() : params(std::make_shared<embedding_params_t>()) { size = isize = -1; }

std::string nn_embedding_layer_t::name() const { return "sonaro::nn_embedding_layer_t"; }

bool nn_embedding_layer_t::set_params(const sonaro::nn_params_t& args) {
  size = isize = -1;
  const bool read = sonaro::read_layer_settings("nn_embedding_layer_t", [&] {
    for (const auto& [key, value] : args) {
      if (key == "size") size = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
      else if (key == "isize") isize = sonaro::layer_int_setting(sonaro::kWidthSettings, key, value);
    }
  });
  if (!read) return false;
  // load() checks the stated sizes against the table before keeping it.
  params->table.resize(0, 0);
  return true;
}

bool nn_embedding_layer_t::load(sonaro::iof_t in) {
  // Read into a local first, so a wrong rank or a shape that disagrees with the stated sizes
  // leaves the shared table as it was.
  dense_matrix_t table;
  if (load_numpy_matrix(in, table) != 2) {
    SONARO_LOG(sonaro::LOG_ERROR) << "nn_embedding_layer_t::load(iof_t in) size != 2";
    return false;
  }
  if (!stated_shape_fits("nn_embedding_layer_t", {"size", "isize"}, {size, isize}, {table.rows(), table.cols()}))
    return false;
  params->table = std::move(table);
  // The table's shape replaces the stated sizes, so a size still at -1 has its real value from
  // here on.
  size = static_cast<int32_t>(params->table.rows());
  isize = static_cast<int32_t>(params->table.cols());
  return true;
}

int nn_embedding_layer_t::input_size() const { return static_cast<int>(params->table.cols()); }

int nn_embedding_layer_t::output_size() const { return static_cast<int>(params->table.rows()); }

std::shared_ptr<sonaro::nn_layer_t> nn_embedding_layer_t::clone() const {
  auto copy = std::make_shared<nn_embedding_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->params = params;
  return copy;
}

int nn_embedding_layer_t::type_id() const { return sonaro::LAYER_EMBEDDING; }

const dense_matrix_t& nn_embedding_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t&) {
  const dense_matrix_t& table = params->table;
  // A matrix of 0 rows may still report columns; without this test in(0, i) would read a row that
  // does not exist.
  const long ids = in.rows() == 0 ? 0 : in.cols();
  output.resize(ids, table.cols());
  for (long i = 0; i < ids; ++i) {
    // Truncation comes before the range check: -0.5 becomes -0.0, passes and picks row 0, and 2.9
    // picks row 2, while 3.0 is refused by a table of 3 rows.
    const float id = std::trunc(in(0, i));
    // Compared as a float so that no value (NaN, huge) reaches the integer cast.
    if (!(id >= 0.0f && id < static_cast<float>(table.rows())))
      throw sonaro::runtime_exception("nn_embedding_layer_t: id " + std::to_string(in(0, i)) + " outside [0, " +
                                      std::to_string(table.rows()) + ")");
    output.row(i) = table.row(static_cast<long>(id));
  }
  return output;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
