#include "sonaro/nn/isa/nn_attn_layer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sonaro/core/exceptions.h"
#include "sonaro/core/log.h"
#include "sonaro/nn/isa/nn_rel_pos_table.h"
#include "sonaro/nn/isa/nn_stated_shape.h"
#include "sonaro/nn/nn_dnet_options.h"
#include "sonaro/nn/nn_layer_setting_reader.h"
#include "sonaro/nn/nn_layer_settings.h"
#include "sonaro/core/profile.h"

namespace SONARO_NN_ISA {
SONARO_PROFILE_BEGIN
namespace {

// What a masked score is overwritten with. Not -infinity: when every allowed
// score lies far below it, the masked keys take the weight.
constexpr float kMasked = -10000.0f;
// Queries scored together; their keys are one block of the history.
constexpr long kQueryBlock = 64;

// Grows m to at least rows x cols and never shrinks it, so that views of it
// cost no allocation once a stream has seen its largest call.
void ensure(dense_matrix_t& m, long rows, long cols) {
  if (m.rows() < rows || m.cols() < cols) m.resize(std::max(rows, m.rows()), std::max(cols, m.cols()));
}

}  // namespace

nn_attn_layer_t::nn_attn_layer_t() : params(std::make_shared<attn_params_t>()) {}

std::string nn_attn_layer_t::name() const { return "sonaro::nn_attn_layer_t"; }

void nn_attn_layer_t::parse_args(const std::string& text) {
  for (const auto& [key, value] : sonaro::parse_dnet_options(text)) {
    const auto number = [&] { return sonaro::layer_int_setting(sonaro::kAttentionSettings, key, value); };
    if (key == "size") size = number();
    else if (key == "nheads") params->n_heads = number();
    else if (key == "lctx") l_att_ctx = number();
    else if (key == "rctx") r_att_ctx = number();
    else if (key == "att_type") chunk_mode = value == "chunked_limited";
    else if (key == "name") layer_name = value;
  }
}

bool nn_attn_layer_t::set_params(const sonaro::nn_params_t& args) {
  size = -1;
  isize = -1;
  params->n_heads = -1;
  return sonaro::read_layer_settings("nn_attn_layer_t", [&] {
    // A "selfatt" line names "size" twice, its head count first: the last
    // one counts, and only it is read.
    const std::string* size_text = nullptr;
    const std::string* heads_text = nullptr;
    const auto take_stated = [&] {
      if (size_text) size = sonaro::layer_int_setting(sonaro::kAttentionSettings, "size", *size_text);
      if (heads_text) params->n_heads = sonaro::layer_int_setting(sonaro::kAttentionSettings, "n_heads", *heads_text);
    };
    for (const auto& [key, value] : args) {
      if (key == "args") {
        take_stated();
        args_form = true;
        parse_args(value);
        return;
      }
      args_form = false;
      if (key == "size") size_text = &value;
      else if (key == "n_heads") heads_text = &value;
    }
    take_stated();
  });
}

bool nn_attn_layer_t::set_options(const sonaro::nn_params_t& options) {
  if (args_form) return true;
  sonaro::read_layer_options("nn_attn_layer_t", [&] {
    for (const auto& [key, value] : options) {
      const auto number = [&] { return sonaro::layer_int_setting(sonaro::kAttentionOptions, key, value); };
      if (key == "l_att_ctx") l_att_ctx = number();
      else if (key == "r_att_ctx") r_att_ctx = number();
      else if (key == "chunk_limited_att") chunk_mode = number() != 0;
    }
  });
  return true;
}

bool nn_attn_layer_t::load(sonaro::iof_t in) {
  // Loaded aside, so that a refused stream leaves the weights as they were.
  attn_params_t loaded;
  loaded.n_heads = params->n_heads;
  if (!loaded.load(std::move(in))) return false;
  if (!stated_shape_fits("nn_attn_layer_t", {"size"}, {size}, {loaded.width()})) return false;
  *params = std::move(loaded);
  size = static_cast<int32_t>(params->width());
  reset();
  return true;
}

int nn_attn_layer_t::input_size() const { return isize; }

int nn_attn_layer_t::output_size() const { return size; }

void nn_attn_layer_t::reset() {
  const long d = params->width();
  pending.reset(d);
  keys.reset(d);
  values.reset(d);
  entered = 0;
  answered = 0;
  pos_lo = 1;
  pos_hi = 0;
}

std::shared_ptr<sonaro::nn_layer_t> nn_attn_layer_t::clone() const {
  auto copy = std::make_shared<nn_attn_layer_t>();
  copy->size = size;
  copy->isize = isize;
  copy->act = act;
  copy->l_att_ctx = l_att_ctx;
  copy->r_att_ctx = r_att_ctx;
  copy->chunk_mode = chunk_mode;
  copy->args_form = args_form;
  copy->layer_name = layer_name;
  copy->params = params;
  copy->reset();
  return copy;
}

char nn_attn_layer_t::activation() const { return act; }

void nn_attn_layer_t::set_activation(const char& id) { act = id; }

int nn_attn_layer_t::type_id() const { return 7; }

bool nn_attn_layer_t::answers_blocks_as_whole() const { return true; }

bool nn_attn_layer_t::carries_state() const { return true; }

void nn_attn_layer_t::keep_state() {
  kept_pending = pending;
  kept_keys = keys;
  kept_values = values;
  kept_entered = entered;
  kept_answered = answered;
}

void nn_attn_layer_t::restore_state() {
  std::swap(pending, kept_pending);
  std::swap(keys, kept_keys);
  std::swap(values, kept_values);
  entered = kept_entered;
  answered = kept_answered;
}

long nn_attn_layer_t::table_keys() const {
  const long reach = std::max(static_cast<long>(l_att_ctx) + (chunk_mode ? r_att_ctx : 0L), static_cast<long>(r_att_ctx));
  return std::min(reach + 1, kRelPosTableKeys);
}

void nn_attn_layer_t::ensure_table(long reach) {
  const long d = params->width();
  const bool usable = table && table->data.cols() == d;
  if (usable && rel_pos_reach(*table) >= reach) return;
  // A new table, never a grown one: other layers and networks may be reading
  // the old one. Doubling keeps rebuilds rare on a long utterance.
  long keys_needed = std::max(table_keys(), reach + 1);
  if (usable) keys_needed = std::max(keys_needed, 2 * (rel_pos_reach(*table) + 1));
  table = build_rel_pos_table(keys_needed, d);
}

void nn_attn_layer_t::project_positions(long p_lo, long p_hi) {
  if (p_lo == pos_lo && p_hi == pos_hi) return;
  ensure_table(std::max(p_hi, -p_lo));
  const long d = params->width();
  const long count = p_hi - p_lo + 1;
  const long centre = table->data.rows() / 2;  // the row of p = 0
  ensure(positions, count, d);
  positions.topRows(count).noalias() = table->data.middleRows(centre - p_hi, count) * params->position.weight.plain;
  pos_lo = p_lo;
  pos_hi = p_hi;
}

void nn_attn_layer_t::add_masked_share(long head, long row, long keys_held, long first, long last, float share) {
  const long dk = params->width() / params->n_heads;
  const long c0 = head * dk;
  masked_sum.setZero(dk);
  for (long j = 0; j < keys_held; ++j)
    if (j < first || j > last) masked_sum += Eigen::Map<const dense_vector_t>(values.block(j, 1).data() + c0, dk);
  context.block(row, c0, 1, dk) += share * masked_sum;
}

// Scores only the keys a query may see: a masked key's score is the constant
// kMasked whatever its position, so the masked keys enter the softmax as one
// count (and, when their weight does not vanish, as one sum of values).
void nn_attn_layer_t::attend_head(long head, long queries, long keys_held, long first_query, long p_lo, long p_hi) {
  const long L = l_att_ctx;
  const long R = r_att_ctx;
  const long dk = params->width() / params->n_heads;
  const long c0 = head * dk;
  const float scale = static_cast<float>(std::sqrt(static_cast<double>(dk)));
  const long positions_held = p_hi - p_lo + 1;
  const long period = R + 1;
  const long block = chunk_mode && period <= kQueryBlock ? period * (kQueryBlock / period) : kQueryBlock;
  // Keys of query i: its mask window, inside the history and the projected positions.
  const auto window = [&](long i) {
    const long anchor = first_query + (chunk_mode ? i - i % period : i);
    const long at = first_query + i;
    return std::pair<long, long>(std::max({anchor - L, 0L, at - p_hi}),
                                 std::min({anchor + R, keys_held - 1, at - p_lo}));
  };
  if (static_cast<long>(masked_shares.size()) < block) masked_shares.resize(block);
  for (long b0 = 0; b0 < queries; b0 += block) {
    const long nb = std::min(block, queries - b0);
    long jlo = keys_held, jhi = -1;
    for (long i = b0; i < b0 + nb; ++i) {
      const auto [a, e] = window(i);
      if (a <= e) {
        jlo = std::min(jlo, a);
        jhi = std::max(jhi, e);
      }
    }
    const long span = jhi >= jlo ? jhi - jlo + 1 : 0;
    auto ctx_block = context.block(b0, c0, nb, dk);
    if (span == 0) {
      ctx_block.setZero();
      for (long ii = 0; ii < nb; ++ii) add_masked_share(head, b0 + ii, keys_held, 1, 0, 1.0f / keys_held);
      continue;
    }
    ensure(scores, nb, span);
    ensure(pos_scores, nb, positions_held);
    auto sc = scores.topLeftCorner(nb, span);
    auto ps = pos_scores.topLeftCorner(nb, positions_held);
    sc.noalias() = qu.block(b0, c0, nb, dk) * keys.block(jlo, span).middleCols(c0, dk).transpose();
    ps.noalias() = qv.block(b0, c0, nb, dk) * positions.block(0, c0, positions_held, dk).transpose();
    for (long ii = 0; ii < nb; ++ii) {
      const long i = b0 + ii;
      const auto [a, e] = window(i);
      auto row = sc.row(ii);
      if (a > e) {  // every key masked: equal weights
        row.setZero();
        masked_shares[ii] = 1.0f / keys_held;
        continue;
      }
      const long len = e - a + 1;
      auto seg = row.segment(a - jlo, len);
      // Key a has relative position first_query + i - a, at row p_hi - p.
      seg += ps.row(ii).segment(p_hi - (first_query + i - a), len);
      seg /= scale;
      const long masked = keys_held - len;
      float top = seg.maxCoeff();
      if (masked > 0) top = std::max(top, kMasked);
      seg = (seg.array() - top).exp().matrix();
      const float masked_e = masked > 0 ? std::exp(kMasked - top) : 0.0f;
      const float total = seg.sum() + static_cast<float>(masked) * masked_e;
      seg /= total;
      masked_shares[ii] = masked_e / total;
      row.head(a - jlo).setZero();
      row.tail(jhi - e).setZero();
    }
    ctx_block.noalias() = sc * values.block(jlo, span).middleCols(c0, dk);
    for (long ii = 0; ii < nb; ++ii) {
      if (masked_shares[ii] == 0.0f) continue;
      const auto [a, e] = window(b0 + ii);
      add_masked_share(head, b0 + ii, keys_held, a, e, masked_shares[ii]);
    }
  }
}

const dense_matrix_t& nn_attn_layer_t::forward(const dense_matrix_t& in, sonaro::layer_forward_ctx_t& ctx) {
  const attn_params_t& p = *params;
  const long d = p.width();
  if (d == 0 || p.n_heads < 1) throw sonaro::runtime_exception("nn_attn_layer_t: forward before a successful load");
  if (in.rows() > 0) {
    check_input_width("nn_attn_layer_t", in, d);
    pending.append(in.rows()) = in;
  }
  const bool final = ctx.final != 0;
  const long L = l_att_ctx;
  const long R = r_att_ctx;
  const long held = pending.rows();
  if (held == 0 || (!final && held < R + 1)) {
    output.resize(0, d);
    return output;
  }
  // Answered now: everything on the last call; otherwise whole chunks, or the
  // rows whose look-ahead has arrived.
  const long queries = final ? held : chunk_mode ? (R + 1) * (held / (R + 1)) : held - R;
  // New keys: in chunk mode the answered rows; otherwise every pending row not
  // yet entered (the look-ahead rows entered on the previous call).
  const long key_from = chunk_mode || keys.rows() == 0 ? 0 : std::min(entered, held);
  const long key_to = chunk_mode ? queries : held;
  if (key_to > key_from) {
    const auto source = pending.block(key_from, key_to - key_from);
    p.key.apply(source, keys.append(key_to - key_from));
    p.value.apply(source, values.append(key_to - key_from));
  }
  const long n = keys.rows();

  ensure(qu, queries, d);
  ensure(qv, queries, d);
  auto q_u = qu.topLeftCorner(queries, d);
  auto q_v = qv.topLeftCorner(queries, d);
  p.query.apply(pending.block(0, queries), q_u);
  q_v = q_u;
  q_u.rowwise() += p.u_bias.values;
  q_v.rowwise() += p.v_bias.values;

  // Relative positions an allowed pair can have.
  const long p_hi = std::min(L + (chunk_mode ? R : 0), n - 1);
  const long p_lo = -std::min(R, n - 1);
  project_positions(p_lo, p_hi);
  const long first_query = chunk_mode ? n - queries : std::min(L, answered);
  ensure(context, queries, d);
  for (long head = 0; head < p.n_heads; ++head) attend_head(head, queries, n, first_query, p_lo, p_hi);
  output.resize(queries, d);
  p.out.apply(context.topLeftCorner(queries, d), output);

  if (final) {
    reset();
    return output;
  }
  answered += queries;
  pending.drop_front(queries);
  entered = chunk_mode ? 0 : held - queries;
  const long kept = chunk_mode ? L : L + R;
  keys.keep_last(kept);
  values.keep_last(kept);
  return output;
}

const dense_matrix_t& nn_attn_layer_t::forward_ctx(const dense_matrix_t& in, std::shared_ptr<dnet_matrix_t>& shared,
                                                   sonaro::layer_forward_ctx_t& ctx) {
  const long d = params->width();
  if (shared && shared->data.cols() == d) {
    if (!table || shared->data.rows() >= table->data.rows()) table = shared;
  } else if (!shared) {
    if (!table || table->data.cols() != d) table = build_rel_pos_table(table_keys(), d);
    shared = table;
  }
  // A network table of another width stays the other layers'; this layer keeps its own.
  const dense_matrix_t& out = forward(in, ctx);
  if (table && shared && table != shared && shared->data.cols() == d && table->data.rows() > shared->data.rows())
    shared = table;
  return out;
}

SONARO_PROFILE_END
}  // namespace SONARO_NN_ISA
