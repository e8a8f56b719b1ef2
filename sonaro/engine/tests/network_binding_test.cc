// Networks bound by two components at once, as two recognition components
// over their own copies of the committed model do. Its fault is a data race,
// so the test counts in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sonaro/nn/nn_dnet_base.h"
#include "sonaro/nn/nn_dnet_cache.h"
#include "sonaro/nn/nn_factory.h"

namespace sonaro {
namespace {

const std::string kNetworkModel = std::string(SONARO_SOURCE_DIR) + "/models/numbers-ru/numbers.zarc";

TEST(NetworkBinding, TwoComponentsBindNetworksAtOnce) {
  constexpr int kComponents = 2, kBindings = 20;
  std::vector<std::shared_ptr<dnet_cache_t>> components;
  for (int i = 0; i < kComponents; ++i) {
    components.push_back(std::make_shared<dnet_cache_t>("base_am", kNetworkModel, nullptr,
                                                        std::make_shared<dnet_extra_params_t>("am")));
  }
  std::latch start(kComponents);
  std::vector<int> bound(kComponents, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kComponents; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      for (int n = 0; n < kBindings; ++n) {
        std::shared_ptr<dnet_base_t> net;
        make_dnet(net, 0);
        net->set_threads(1 + i);
        bound[i] += net->set_model(components[i]) ? 1 : 0;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bound, std::vector<int>(kComponents, kBindings));
}

}  // namespace
}  // namespace sonaro
