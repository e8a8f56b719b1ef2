#pragma once
// A confidence processor as a pipeline binds it, scoring every message.

#include <gtest/gtest.h>

#include <memory>

#include "sonaro/core/config_base.h"
#include "sonaro/core/model.h"
#include "sonaro/decoding/conf_am_proc.h"

namespace sonaro::decoding_test {

inline std::shared_ptr<conf_am_proc_t> make_conf_am() {
  auto m = std::make_shared<model_t>();
  m->get_config()->set_node("components/base/processors/conf", R"({"out_score": "true", "rescor_alpha": "0.3"})");
  auto p = std::make_shared<conf_am_proc_t>(m);
  EXPECT_TRUE(p->init("components/base/processors/conf/", rec_params_t{"pipeline", "base", "base"}));
  return p;
}

}  // namespace sonaro::decoding_test
