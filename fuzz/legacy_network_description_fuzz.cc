// A legacy network description member (layer lines and their weight
// records), loaded as the legacy network component and bound to a legacy
// network, then that network's option text, then the network run: blocks of
// a few rows (values from the third part's bytes), with and without the
// input prefixed and dense or row answers, a reset, and one block more. The
// input is the member, kPartSeparator, the options, kPartSeparator, the
// input values.

// This translation unit belongs to the legacy generation.
#define SONARO_LEGACY 1

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/network_description_run.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/nn_float_matrix.h"

namespace {

// Wider inputs than any description line would give are not run: the rows
// alone would cost more than the input.
constexpr int kMaxInputWidth = 1 << 14;

// `rows` rows of the network's input width; byte b of `values` gives
// (b - 128) / 16, cycled, and without bytes every value is 0.5.
std::shared_ptr<sonaro::float_matrix_t> legacy_block(int rows, int width, const std::string& values, size_t& next) {
  auto block = std::make_shared<sonaro::float_matrix_t>();
  block->data.assign(static_cast<size_t>(rows), std::vector<float>(static_cast<size_t>(width), 0.5f));
  if (values.empty()) return block;
  for (auto& row : block->data) {
    for (float& v : row) {
      v = (static_cast<float>(static_cast<unsigned char>(values[next % values.size()])) - 128.0f) / 16.0f;
      ++next;
    }
  }
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sonaro::log_t::instance().level = 0;  // the legacy log (fuzz::quiet_log quiets the current one)
  const std::vector<std::string> parts = sonaro::fuzz::split_parts(data, size, 3);
  std::shared_ptr<sonaro::dnet_base_t> net = load_network_description(parts[0]);
  if (!net) return 0;
  try {
    net->set_options(parts[1]);
  } catch (const sonaro::engine_exception_base&) {  // an unknown key, a fade that is not a number
  } catch (const std::exception& e) {
    if (!sonaro::fuzz::is_conversion_error(e)) throw;
  }
  const int width = net->input_size();
  if (width < 1 || width > kMaxInputWidth) return 0;
  size_t next = 0;
  // A block the layers cannot take fails alone: the passes after it still run.
  const auto pass = [&](int rows, sonaro::dnet_forward_opts_t opts) {
    try {
      net->forward(legacy_block(rows, width, parts[2], next), opts);
    } catch (const sonaro::engine_exception_base&) {
    }
  };
  // Rows answered, the first block committing after one frame; then the
  // network's own dense kind with the input prefixed; a reset; one more.
  pass(3, {.layer_arg = 1, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 1});
  pass(2, {.layer_arg = 0, .bypass = true, .mode = 0, .threshold = 0.0f, .as_rows = 0});
  net->reset();
  pass(1, {.layer_arg = 0, .bypass = false, .mode = 0, .threshold = 0.0f, .as_rows = 1});
  return 0;
}
