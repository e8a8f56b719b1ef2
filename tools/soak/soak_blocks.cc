/*
 * Hands out unit indices block by block and takes a checkpoint after each block. Threads are
 * created anew for a block and joined before settling, so none of them shows in the gauges.
 */
#include "tools/soak/soak_blocks.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace soak {

void run_in_blocks(std::size_t count, std::size_t every, int threads,
                   const std::function<void(std::size_t)>& unit, SoakSeries& series, std::ostream& log,
                   const std::function<void()>& settle) {
  every = std::max<std::size_t>(every, 1);
  for (std::size_t done = 0; done < count;) {
    const std::size_t end = std::min(count, done + every);
    if (threads <= 1) {
      for (std::size_t i = done; i < end; ++i) unit(i);
    } else {
      std::atomic<std::size_t> next{done};
      std::vector<std::thread> pool;
      for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
          // The counter hands each index to one thread; each thread stops at its first index past
          // the block.
          for (std::size_t i = next++; i < end; i = next++) unit(i);
        });
      }
      for (std::thread& t : pool) t.join();
    }
    done = end;
    if (settle) settle();
    series.checkpoint(done, log);
  }
}

}  // namespace soak
