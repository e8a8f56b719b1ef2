// External events raised from many threads at once reach the callback pipe
// as whole frames, none lost.

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../fake_platform.h"
#include "tessaly/add_in_site.h"
#include "tessaly/host_state.h"

namespace tessaly {
namespace {

using nlohmann::json;

// Each event carries its thread and its number twice over, so a frame mixed from two events or a
// missing one shows up in the checks.
TEST(ExternalEvents, EightThreadsThousandEachArriveIntact) {
  constexpr int kThreads = 8, kEvents = 1000;
  const std::string dir = (std::filesystem::current_path() / "cb-pipes").string();
  ::setenv("VESK_PIPE_DIR", dir.c_str(), 1);
  testing::FakePlatform platform(dir, 3);
  // The pipe number has to equal the 3 given to the platform, or the site and the listener would
  // not meet on the same pipe.
  host_state().pipeNumber = 3;
  platform.Listen("cb");
  AddInSite site;
  ASSERT_TRUE(site.connectCallback("cb"));
  testing::PeerConnection peer = platform.Accept("cb");

  // Only the reader touches the set until it is joined, so it needs no lock.
  std::set<std::string> seen;
  // Reading goes on alongside the writing, so a full pipe always has someone draining it.
  std::thread reader([&] {
    for (int i = 0; i < kThreads * kEvents; ++i) {
      auto m = peer.ReadMessage();
      if (!m) return;
      ASSERT_EQ((*m)["type"], 13);
      ASSERT_EQ((*m)["cls_id"], site.clsId());
      const json& p = (*m)["params"];
      ASSERT_EQ(p.size(), 3u);
      ASSERT_EQ(p[2], "payload-" + p[1].get<std::string>());
      // The key joins source and number, such as "t3/42". A repeated event adds nothing to the
      // set, so 8 x 1000 = 8000 entries mean that each event came once.
      seen.insert(p[0].get<std::string>() + "/" + p[1].get<std::string>());
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&site, t] {
      // One digit names the thread, which holds for up to ten threads.
      const std::u16string source = u"t" + std::u16string(1, char16_t(u'0' + t));
      for (int i = 0; i < kEvents; ++i) {
        std::u16string n;
        for (char c : std::to_string(i)) n += static_cast<char16_t>(c);
        site.ExternalEvent(source, n, u"payload-" + n);
      }
    });
  for (auto& w : writers) w.join();
  reader.join();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEvents));
  site.dropCallback();
  EXPECT_FALSE(site.ExternalEvent(u"s", u"m", u"d"));
  ::unsetenv("VESK_PIPE_DIR");
}

}  // namespace
}  // namespace tessaly
