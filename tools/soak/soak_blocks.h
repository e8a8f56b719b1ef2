#pragma once
// How a soak spreads its units of work: one after another, or several at a
// time in blocks, with the gauges read between blocks, when no unit is in
// flight and the threads of the block are gone.

#include <cstddef>
#include <functional>
#include <ostream>

#include "tools/soak/soak_series.h"

namespace soak {

// Runs unit(i) for every i below `count`, in blocks of `every` units shared
// by `threads` threads (1: the calling thread alone, in order), and reads
// the gauges into `series` after each block, once `settle` (when given)
// has run on the calling thread. Neither may throw.
void run_in_blocks(std::size_t count, std::size_t every, int threads,
                   const std::function<void(std::size_t)>& unit, SoakSeries& series, std::ostream& log,
                   const std::function<void()>& settle = {});

// Whether `count` units leave at least one block of `every` after the first
// `warm_up` (a sum that could wrap is never formed).
inline bool leaves_checkpoint(std::size_t count, std::size_t warm_up, std::size_t every) {
  return warm_up <= count && count - warm_up >= every;
}

}  // namespace soak
