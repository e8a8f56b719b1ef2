#include "kolvar/normalizer/best_path.h"

#include <memory>
#include <utility>
#include <vector>

#include <fst/connect.h>
#include <fst/dfs-visit.h>
#include <fst/queue.h>
#include <fst/shortest-path.h>
#include <fst/topsort.h>

namespace tts::normalizer {

namespace {

using Arc = fst::StdArc;
using StateId = Arc::StateId;
using Weight = Arc::Weight;

// fst::TopOrderQueue's order of service (the queued state first in `order`),
// scanning forward only in Head() and Empty(): a shortest-path search takes
// a state out before it queues that state's successors, which all come
// later in the order, so the scan never has to go back.
class forward_top_order_queue : public fst::QueueBase<StateId> {
 public:
  explicit forward_top_order_queue(std::vector<StateId> order)
      : QueueBase<StateId>(fst::OTHER_QUEUE), order_(std::move(order)), state_(order_.size(), fst::kNoStateId) {}

  StateId Head() const final {
    settle();
    return state_[front_];
  }
  void Enqueue(StateId s) final {
    const StateId at = order_[s];
    if (front_ > back_) {
      front_ = back_ = at;
    } else if (at > back_) {
      back_ = at;
    } else if (at < front_) {
      front_ = at;
    }
    state_[at] = s;
  }
  void Dequeue() final {
    settle();
    state_[front_] = fst::kNoStateId;
  }
  void Update(StateId) final {}
  bool Empty() const final {
    settle();
    return front_ > back_;
  }
  void Clear() final {
    for (StateId at = front_; at <= back_; ++at) state_[at] = fst::kNoStateId;
    front_ = 0;
    back_ = fst::kNoStateId;
  }

 private:
  void settle() const {
    while (front_ <= back_ && state_[front_] == fst::kNoStateId) ++front_;
  }

  std::vector<StateId> order_;
  std::vector<StateId> state_;
  mutable StateId front_ = 0;
  StateId back_ = fst::kNoStateId;
};

bool weighted(const fst::StdVectorFst& machine) {
  for (fst::StateIterator<fst::StdVectorFst> states(machine); !states.Done(); states.Next()) {
    for (fst::ArcIterator<fst::StdVectorFst> arcs(machine, states.Value()); !arcs.Done(); arcs.Next()) {
      const Weight& weight = arcs.Value().weight;
      if (weight != Weight::Zero() && weight != Weight::One()) return true;
    }
  }
  return false;
}

// The order fst::AutoQueue would serve `machine` in with a topological-order
// queue, making the same choices from the same properties; empty where it
// would pick another discipline.
std::vector<StateId> auto_queue_top_order(const fst::StdVectorFst& machine) {
  const uint64_t known = machine.Properties(fst::kAcyclic | fst::kCyclic | fst::kTopSorted | fst::kUnweighted, false);
  std::vector<StateId> order;
  if ((known & fst::kTopSorted) || machine.Start() == fst::kNoStateId) {
    for (StateId s = 0; s < machine.NumStates(); ++s) order.push_back(s);
  } else if (known & fst::kAcyclic) {
    bool acyclic = false;
    fst::TopOrderVisitor<Arc> visitor(&order, &acyclic);
    fst::DfsVisit(machine, &visitor, fst::AnyArcFilter<Arc>());
  } else if (!(known & fst::kUnweighted) && weighted(machine)) {
    // Acyclic found by the components, numbered in topological order.
    uint64_t found = 0;
    fst::SccVisitor<Arc> visitor(&order, nullptr, nullptr, &found);
    fst::DfsVisit(machine, &visitor, fst::AnyArcFilter<Arc>());
    if (!(found & fst::kAcyclic)) order.clear();
  }
  return order;
}

}  // namespace

fst::StdVectorFst best_path(const fst::StdVectorFst& machine) {
  fst::StdVectorFst path;
  std::vector<Weight> distance;
  const fst::AnyArcFilter<Arc> filter;
  constexpr float kDelta = 1e-6;
  std::vector<StateId> order = auto_queue_top_order(machine);
  if (!order.empty()) {
    forward_top_order_queue queue(std::move(order));
    const fst::ShortestPathOptions<Arc, fst::QueueBase<StateId>, fst::AnyArcFilter<Arc>> options(&queue, filter, 1,
                                                                                                false, false, kDelta);
    fst::ShortestPath(machine, &path, &distance, options);
  } else {
    fst::AutoQueue<StateId> queue(machine, &distance, filter);
    const fst::ShortestPathOptions<Arc, fst::AutoQueue<StateId>, fst::AnyArcFilter<Arc>> options(&queue, filter, 1,
                                                                                                false, false, kDelta);
    fst::ShortestPath(machine, &path, &distance, options);
  }
  return path;
}

}  // namespace tts::normalizer
