// The stream decoder's ring of recent rows against a plain queue that
// appends and drops from the front, and its reuse of row storage.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "sonaro/decoding/row_ring.h"

namespace sonaro {
namespace {

// Runs a row_ring_t beside a std::deque that is the model of correct behaviour, comparing drop
// counts, sizes and contents after each push. A second test compares the addresses of row data to
// show that a full ring, even after clear(), goes on using the buffers it already has.
std::vector<float> row_of(int i, size_t width) { return std::vector<float>(width, static_cast<float>(i)); }

TEST(RowRing, HoldsWhatAQueueCutToTheLimitHolds) {
  // Limits that grow, shrink and fall below one on the way.
  struct Phase {
    int limit, pushes;
  } phases[] = {{3, 2}, {3, 5}, {5, 4}, {8, 12}, {2, 3}, {0, 2}, {-1, 1}, {4, 9}, {1, 3}, {6, 2}};
  row_ring_t ring;
  std::deque<std::vector<float>> queue;
  int n = 0;
  for (const Phase& p : phases) {
    for (int k = 0; k < p.pushes; ++k, ++n) {
      // Widths cycle through 1 to 4, so a reused slot has to take on the new row's length as well
      // as its values.
      const std::vector<float> row = row_of(n, static_cast<size_t>(1 + n % 4));
      queue.push_back(row);
      int want_dropped = 0;
      // The limit applies after the append. Going from limit 8 to 2, the first push makes nine
      // rows and drops seven; at limit 0 the new row itself goes. The empty() test ends the loop
      // for limit -1, which a size of 0 still exceeds.
      while (!queue.empty() && static_cast<int>(queue.size()) > p.limit) {
        queue.pop_front();
        ++want_dropped;
      }
      EXPECT_EQ(ring.push(row, p.limit), want_dropped) << "push " << n << " limit " << p.limit;
      ASSERT_EQ(ring.size(), queue.size()) << "push " << n;
      EXPECT_EQ(ring.empty(), queue.empty());
      for (size_t i = 0; i < queue.size(); ++i) EXPECT_EQ(ring[i], queue[i]) << "push " << n << " row " << i;
    }
  }
  ring.push(row_of(5, 2), 3);
  ring.push(row_of(6, 2), 3);
  // Three rows are held here, one from the loop and then 5 and 6, so dropping the oldest leaves 5
  // in front.
  ring.pop_front();
  ASSERT_EQ(ring.size(), 2u);
  EXPECT_EQ(ring[0], row_of(5, 2));
  ring.clear();
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(ring.push(row_of(7, 3), 2), 0);
  EXPECT_EQ(ring[0], row_of(7, 3));
}

TEST(RowRing, AFullRingReusesItsRowsStorage) {
  row_ring_t ring;
  for (int i = 0; i < 4; ++i) ring.push(row_of(i, 500), 4);
  std::vector<const float*> storage;
  for (size_t i = 0; i < ring.size(); ++i) storage.push_back(ring[i].data());
  for (int i = 4; i < 40; ++i) ring.push(row_of(i, 500), 4);
  ring.clear();
  // Rows of 300 fit in buffers that held 500, so no slot needs to reallocate.
  for (int i = 0; i < 4; ++i) ring.push(row_of(i, 300), 4);
  std::vector<const float*> later;
  for (size_t i = 0; i < ring.size(); ++i) later.push_back(ring[i].data());
  // Sorted because a ring may start at a different slot after wrapping; only the set of buffers
  // has to match.
  std::sort(storage.begin(), storage.end());
  std::sort(later.begin(), later.end());
  EXPECT_EQ(later, storage);
  EXPECT_EQ(ring[3], row_of(3, 300));
}

}  // namespace
}  // namespace sonaro
