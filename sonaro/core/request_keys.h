#pragma once
// Every key a recognition request may carry, in either generation: the names
// that choose the models (rec_params_from_request), then the settings that
// config_base_t's get_arg_* getters let a request override (the last key of
// each setting's path). The engine ignores any other key, so a program that
// checks a request's keys takes them from here. The request-key tests read
// the settings of every processor type of both generations and fail on a key
// missing from this list. Header only: the platform host includes it without
// linking the engine.

#include <algorithm>
#include <string_view>

#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

inline constexpr std::string_view request_model_keys[] = {"am_model", "lm_model", "pipeline_name"};

// Sorted. "hypo_topn_thr" is read only by the current generation,
// "split_mode" only by the legacy one.
inline constexpr std::string_view request_setting_keys[] = {
    "act_detect_thr", "add_dict_boost", "am_scale", "aug", "beam", "chunk_limited_att", "debug",
    "delay_token_score", "fdrop", "feat_bypass", "final_timeout", "gready", "hypo_topn", "hypo_topn_thr",
    "l_att_ctx", "lattice_beam", "lattice_branch_topn", "lattice_debug", "lattice_path_topn",
    "lattice_recurs", "lm_scale", "log_thr", "lstm_fade", "make_lattice", "max_num_toks",
    "max_sym_duration", "min_pause", "multithread_pass", "not_argmax_pen", "only_nn", "out_score",
    "post_nums_enabled", "post_nums_min_score", "post_nums_only_final", "pre_final_timeout", "prob_thr",
    "punct_enabled", "punct_only_final", "r_att_ctx", "rescor_alpha", "result_ext", "selfloop_pen",
    "split_mode", "stream_ctx_store", "tdrop_count", "tdrop_s", "time_mark", "topn", "unk_pen",
    "word_am_score_thr", "word_pen"};

static_assert(std::is_sorted(std::begin(request_setting_keys), std::end(request_setting_keys)));

constexpr bool is_request_setting_key(std::string_view key) {
  return std::binary_search(std::begin(request_setting_keys), std::end(request_setting_keys), key);
}

constexpr bool is_request_key(std::string_view key) {
  return is_request_setting_key(key) ||
         std::find(std::begin(request_model_keys), std::end(request_model_keys), key) != std::end(request_model_keys);
}

SONARO_PROFILE_END
}  // namespace sonaro
