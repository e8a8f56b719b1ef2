#pragma once
// A request on one of the platform's pipes and the reply to it, for tests
// that drive the host as the platform does.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_platform.h"

namespace tessaly::testing {

// The reply, or null (and a failure) when none came.
inline nlohmann::json Ask(PeerConnection& pipe, const nlohmann::json& request) {
  pipe.SendMessage(request);
  auto reply = pipe.ReadMessage();
  EXPECT_TRUE(reply) << request;
  return reply ? *reply : nlohmann::json();
}

}  // namespace tessaly::testing
