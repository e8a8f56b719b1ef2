#pragma once
// Reader of one tensor record of a network description: a NumPy array file
// (format 1.0) read in place from the stream, so records follow each other
// and text lines. Only little-endian float32 data in C order is accepted.

#include <vector>

#include "sonaro/core/input_file.h"
#include "sonaro/core/profile.h"

namespace sonaro {
SONARO_PROFILE_BEGIN

// Answers -1 when bytes 1..5 of the record are not "NUMPY" (10 bytes consumed,
// `out` untouched). Otherwise answers the number of shape entries and refills
// `out`: one entry gives one row of that many values; n >= 2 entries give
// shape[0] rows of shape[1] x ... x shape[n-1] values, so the whole record is
// always consumed. Throws sonaro::runtime_exception (`out` untouched) on a
// truncated record, a reader that cannot tell its size, a shape with more
// rows than its file has bytes or more data than the file holds, a header without a usable shape, a dtype other
// than '<f4', Fortran order or a negative shape entry; a shape entry that is
// no number (as std::stoi reads it) throws std::invalid_argument, one beyond
// the int range std::out_of_range, both naming the entry. Cost: one read per 64 KiB of data.
int read_numpy_tensor(iof_t in, std::vector<std::vector<float>>& out);

SONARO_PROFILE_END
}  // namespace sonaro
