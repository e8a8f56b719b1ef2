#pragma once
// One forward pass of a network over feature rows, answered as rows: the
// form in which the network processors hand frames to their networks.

#include <string>
#include <vector>

#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Runs `net` over `rows` (moved in) with `opts`, whose as_rows is set to 1.
// Throws runtime_exception "<who>: the network answered no rows" when the
// network answers another matrix kind; the network's own exceptions pass
// through.
std::vector<std::vector<float>> dnet_forward_rows(dnet_base_t& net, std::vector<std::vector<float>> rows,
                                                  dnet_forward_opts_t opts, const std::string& who);

// The same over lent rows: they are moved into the network's input and back
// once the pass is over (also when it throws), so a caller that reuses its
// rows keeps their storage and no copy is made.
std::vector<std::vector<float>> dnet_forward_lent_rows(dnet_base_t& net, std::vector<std::vector<float>>& rows,
                                                       dnet_forward_opts_t opts, const std::string& who);

SONARO_PROFILE_END
}  // namespace sonaro
