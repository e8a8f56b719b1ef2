#include "sonaro/nn/sqz_proc.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/setting_reader.h"
#include "sonaro/nn/nn_dnet_binding.h"
#include "sonaro/nn/nn_dnet_rows.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

using rows_t = std::vector<std::vector<float>>;

// The selection reads rows 0..n-1 of both the output and the input, and
// `width` values of every output row.
void check_network_rows(const rows_t& out, size_t n) {
  if (out.size() != n) {
    throw runtime_exception("sqz_proc_t: the network answered " + std::to_string(out.size()) + " rows for " +
                            std::to_string(n));
  }
  const size_t width = out.front().size();
  for (const auto& row : out) {
    if (row.size() != width) throw runtime_exception("sqz_proc_t: the network answered rows of unequal width");
  }
}

// Single precision in index order: the threshold decision depends on the
// exact sum, so it is not left to a reordering (vectorised) reduction.
float dot(const std::vector<float>& a, const std::vector<float>& b) {
  float sum = 0.0f;
  for (size_t j = 0; j < b.size(); ++j) sum += a[j] * b[j];
  return sum;
}

// mark(i): the output of frame i is not similar enough to frame i-1's; the
// first frame is always new.
std::vector<int> new_frame_marks(const rows_t& out, float sqz_th) {
  std::vector<int> mark(out.size(), 0);
  for (size_t i = 0; i < out.size(); ++i) {
    const float s = dot(out[i == 0 ? 0 : i - 1], out[i]);
    const auto p = static_cast<float>(1.0 / (std::exp(-static_cast<double>(s)) + 1.0));
    mark[i] = 1.0f - p >= sqz_th ? 1 : 0;  // NaN compares false
  }
  mark[0] = 1;
  return mark;
}

// keep(i): a mark on frame i or, for 3 and 5, on a neighbour within 1 or 2
// frames (clamped to the message).
std::vector<bool> kept_frames(const std::vector<int>& mark, int32_t num_blk) {
  const auto last = static_cast<std::ptrdiff_t>(mark.size()) - 1;
  auto at = [&](std::ptrdiff_t i) { return mark[static_cast<size_t>(std::clamp<std::ptrdiff_t>(i, 0, last))]; };
  std::vector<bool> keep(mark.size());
  for (std::ptrdiff_t i = 0; i <= last; ++i) {
    int sum = at(i);
    if (num_blk >= 3) sum += at(i - 1) + at(i + 1);
    if (num_blk == 5) sum += at(i - 2) + at(i + 2);
    keep[static_cast<size_t>(i)] = sum != 0;
  }
  return keep;
}

}  // namespace

namespace {

// "sqz_th" against 1 - p, a probability: 0 .. 1. "win" any int, so that the
// values outside {0, 1, 3, 5} get the processor's own refusal.
constexpr numeric_setting_t kSqzSettings[] = {
    real_setting("sqz_th", 0.0, 1.0),
    int_setting("win", INT32_MIN, INT32_MAX),
};

}  // namespace

sqz_proc_t::~sqz_proc_t() = default;

numeric_settings_t sqz_proc_t::numeric_settings() const { return kSqzSettings; }

std::string sqz_proc_t::net_component_name(const rec_params_t& names) const {
  return dnet_component_name(names, model->get_config()->get_string(prefix + "name", ""));
}

bool sqz_proc_t::init(std::string key_prefix, const rec_params_t& names) {
  const std::shared_ptr<config_base_t> config = model->get_config();
  const float th = read_float_setting(*config, kSqzSettings, key_prefix + "sqz_th", 0.5f);
  const int32_t blk = read_int_setting(*config, kSqzSettings, key_prefix + "win", 5);
  if (blk != 0 && blk != 1 && blk != 3 && blk != 5) {
    throw incorrect_use_exception("sqz_proc_t: num_blk must be {0, 1,3,5}");
  }
  proc_t::init(std::move(key_prefix), names);
  sqz_th = th;
  num_blk = blk;
  return true;
}

bool sqz_proc_t::load_model(std::string component_path, const rec_params_t& names) {
  component_name = net_component_name(names);
  const std::string net_name = model->get_config()->get_string(prefix + "name", "");
  return load_dnet_component(*model, component_name, net_name, component_path);
}

bool sqz_proc_t::check_model(const rec_params_t& names) {
  return has_dnet_component(*model, net_component_name(names));
}

bool sqz_proc_t::unload_model(const rec_params_t& names) {
  return remove_dnet_component(*model, net_component_name(names));
}

bool sqz_proc_t::set_model(const rec_params_t& names) {
  if (!check_model(names)) return false;
  component_name = net_component_name(names);
  std::shared_ptr<dnet_base_t> made = bind_dnet_component(*model, component_name);
  if (!made) return false;
  net = std::move(made);
  return true;
}

int sqz_proc_t::reset() {
  if (net) net->reset();
  return 0;
}

int sqz_proc_t::input_size() { return net ? net->input_size() : -1; }

std::string sqz_proc_t::describe() { return "sqz(" + component_name + ":" + std::to_string(output_size()) + ")"; }

std::shared_ptr<msg_t> sqz_proc_t::process(std::shared_ptr<msg_t> msg) {
  if (!msg) return msg;
  auto* in = dynamic_cast<feat_msg_t*>(msg.get());
  if (!in) throw incorrect_use_exception("sqz_proc_t::process(..) - can't convert message to feat_msg_t");
  auto out = std::make_shared<feat_msg_t>(in->flags);
  out->start_frame = in->start_frame;
  if (num_blk == 0 || in->rows.empty()) {
    out->rows = in->rows;
    return out;
  }
  if (!net) throw incorrect_use_exception("sqz_proc_t::process(..) - network is not bound");
  const rows_t scores = dnet_forward_rows(*net, in->rows, {}, "sqz_proc_t");
  check_network_rows(scores, in->rows.size());
  const std::vector<bool> keep = kept_frames(new_frame_marks(scores, sqz_th), num_blk);
  for (size_t k = 0; k < keep.size(); ++k) {
    if (keep[k]) out->rows.push_back(in->rows[k]);
  }
  return out;
}

SONARO_PROFILE_END
}  // namespace sonaro
