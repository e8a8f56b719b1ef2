#include "sonaro/postproc/drop_proc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sonaro/core/config_base.h"
#include "sonaro/core/exceptions.h"
#include "sonaro/core/model.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

float drop_draw() { return static_cast<float>(static_cast<double>(std::rand() % 1000000) * 1e-6); }

// Zeroes values [start, end) of a row, clipped to the row's own width: rows
// narrower than the first must not be written past their end.
void drop_zero_band(std::vector<float>& row, size_t start, size_t end) {
  end = std::min(end, row.size());
  if (start < end) std::fill(row.data() + start, row.data() + end, 0.0f);
}

}  // namespace

drop_proc_t::~drop_proc_t() = default;

bool drop_proc_t::init(std::string key_prefix, const rec_params_t&) {
  prefix = std::move(key_prefix);
  return set_params(model->get_config(), {});
}

bool drop_proc_t::set_params(std::shared_ptr<config_base_t> config, const arg_map_t& args) {
  aug = config->get_arg_float(prefix + "aug", args, 0.0f);
  fdrop = config->get_arg_float(prefix + "fdrop", args, 0.0f);
  tdrop_s = config->get_arg_float(prefix + "tdrop_s", args, 0.0f);
  tdrop_count = config->get_arg_int(prefix + "tdrop_count", args, 1);
  const int rate = config->get_int("rate", 8000);  // rows per second
  tdrop_rows = static_cast<int32_t>(static_cast<float>(rate) * tdrop_s);
  return true;
}

std::string drop_proc_t::describe() {
  char text[96];
  std::snprintf(text, sizeof text, "drop(%f:%f)", static_cast<double>(fdrop), static_cast<double>(tdrop_s));
  return text;
}

std::shared_ptr<msg_t> drop_proc_t::process(std::shared_ptr<msg_t> msg) {
  auto feat = std::dynamic_pointer_cast<feat_msg_t>(msg);
  if (!feat) throw incorrect_use_exception("drop_proc_t msg casting fail. drop_proc_t need feat msg.");
  std::vector<std::vector<float>>& rows = feat->rows;
  if (rows.empty()) return msg;
  if (drop_draw() > aug) return msg;

  if (fdrop > 0.0f) {
    const size_t w = rows.front().size();
    const int width = static_cast<int>(fdrop * drop_draw() * static_cast<float>(w));
    if (width >= 1) {
      const size_t start = static_cast<size_t>(drop_draw() * static_cast<float>(w));
      const size_t end = std::min(w, start + static_cast<size_t>(width));
      for (auto& row : rows) drop_zero_band(row, start, end);
    }
  }
  if (tdrop_rows > 0) {
    for (int32_t k = 0; k < tdrop_count; ++k) {
      const size_t length = static_cast<size_t>(static_cast<float>(tdrop_rows) * drop_draw());
      const size_t n = rows.size();
      const size_t start = static_cast<size_t>(static_cast<float>(n) * drop_draw());
      const size_t end = std::min(n, start + length);
      for (size_t r = start; r < end; ++r) std::fill(rows[r].begin(), rows[r].end(), 0.0f);
    }
  }
  return msg;
}

SONARO_PROFILE_END
}  // namespace sonaro
