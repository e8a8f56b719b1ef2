#include "platform/host/request_keys.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/host/host_options.h"

namespace platform_host {

namespace {

// The names that choose the models, then the option names a request may
// override (the last part of each option's configuration path).
constexpr std::string_view kKeys[] = {
    "am_model", "lm_model", "pipeline_name",
    "act_detect_thr", "add_dict_boost", "am_scale", "aug", "beam", "chunk_limited_att", "debug",
    "delay_token_score", "fdrop", "feat_bypass", "final_timeout", "gready", "hypo_topn", "hypo_topn_thr",
    "l_att_ctx", "lattice_beam", "lattice_branch_topn", "lattice_debug", "lattice_path_topn",
    "lattice_recurs", "lm_scale", "log_thr", "lstm_fade", "make_lattice", "max_num_toks",
    "max_sym_duration", "min_pause", "multithread_pass", "not_argmax_pen", "only_nn", "out_score",
    "post_nums_enabled", "post_nums_min_score", "post_nums_only_final", "pre_final_timeout", "prob_thr",
    "punct_enabled", "punct_only_final", "r_att_ctx", "rescor_alpha", "result_ext", "selfloop_pen",
    "stream_ctx_store", "tdrop_count", "tdrop_s", "time_mark", "topn", "unk_pen", "word_am_score_thr",
    "word_pen"};

}  // namespace

bool is_request_key(const std::string& key) {
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

void check_request_keys(const std::map<std::string, std::string>& params) {
  for (const auto& [key, value] : params) {
    if (!is_request_key(key)) throw usage_error("--params: unknown key \"" + key + "\"");
  }
}

}  // namespace platform_host
