#pragma once
// One line of the confidence data set: name, target, the normalised
// posterior, arg-max and label blocks and the frame block, TAB-separated.
// Values are written in fixed notation with 5 decimals, each entry followed
// by one blank.

#include <string>
#include <vector>

#include "sonaro/core/profile.h"
#include "sorvik0/post/conf_dset_evidence.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Each value becomes (v / sum) x 10 (quotient in single, product in double
// precision), then element 0 becomes 0. A vector summing to 0 stays 0.
void dset_normalise(std::vector<float>& v);

// "j:v " for the indices in decreasing order of value (ties by index) while
// the value is at least 0.0001; may be empty.
std::string dset_block(const std::vector<float>& v);

// "#label " and the frame's kept symbols "j:p " (p = exp(score)): the most
// probable first, up to and including the first at which the running sum
// exceeds 0.98 or whose probability is below 0.0001.
std::string dset_frame(const dset_frame_t& frame);

// The whole line, ending in "\n", for evidence with at least one frame
// record; `target` is 1 - E / R of the symbol comparison. The blocks are as
// wide as the scores of the first frame record that has any (empty when
// none has).
std::string dset_line(const std::string& name, double target, const dset_evidence_t& evidence);

SONARO_PROFILE_END
}  // namespace sonaro
