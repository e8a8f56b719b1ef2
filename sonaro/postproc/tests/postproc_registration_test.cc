// A model configuration naming the module's types gets the right processors.

#include <gtest/gtest.h>

#include "sonaro/core/proc_factory.h"
#include "sonaro/postproc/aligner_proc.h"
#include "sonaro/postproc/chunker_proc.h"
#include "sonaro/postproc/debugger_proc.h"
#include "sonaro/postproc/drop_proc.h"
#include "sonaro/postproc/lattice_proc.h"
#include "sonaro/postproc/lev_proc.h"
#include "sonaro/postproc/post_proc_nn.h"
#include "sonaro/postproc/postproc_registration.h"
#include "sonaro/postproc/punct_proc.h"
#include "sonaro/postproc/speaker_proc.h"

namespace sonaro {
namespace {

// The key passed first is free text and the type passed second picks the class. The null model
// shows that construction alone needs no loaded configuration; init() is not called here.
TEST(PostprocRegistration, TheFactoryMakesEachType) {
  proc_factory_t& factory = proc_factory_t::instance();
  // Both tests register into the factory for themselves, so each passes when run alone or in any
  // order.
  register_postproc_types(factory);
  const auto aligner = factory.create("al", "aligner", nullptr);
  const auto debugger = factory.create("dbg", "debugger", nullptr);
  const auto speaker = factory.create("spk", "speaker", nullptr);
  EXPECT_EQ(aligner.code, 0);
  // The factory returns a base pointer, so a wrong class behind a right code would go unnoticed;
  // the cast gives null for one and fails the expectation.
  EXPECT_TRUE(std::dynamic_pointer_cast<aligner_proc_t>(aligner.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<debugger_proc_t>(debugger.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<speaker_proc_t>(speaker.proc));
  EXPECT_EQ(debugger.proc->describe(), "debugger()");
  // Key and type differ here ("itn" against "post_proc"), so a factory that looked the class up by
  // key would fail.
  EXPECT_TRUE(std::dynamic_pointer_cast<post_proc_nn_t>(factory.create("itn", "post_proc", nullptr).proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<punct_proc_t>(factory.create("p", "punct", nullptr).proc));
}

TEST(PostprocRegistration, TheFactoryMakesTheSmallProcessors) {
  proc_factory_t& factory = proc_factory_t::instance();
  register_postproc_types(factory);
  const auto lev = factory.create("q", "lev", nullptr);
  const auto chunker = factory.create("c", "chunker", nullptr);
  const auto drop = factory.create("d", "drop", nullptr);
  const auto lattice = factory.create("l", "lattice", nullptr);
  // The loop goes over pointers so that the four results are checked in place, not copied into the
  // list.
  for (const auto* made : {&lev, &chunker, &drop, &lattice}) EXPECT_EQ(made->code, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<lev_proc_t>(lev.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<chunker_proc_t>(chunker.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<drop_proc_t>(drop.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<lattice_proc_t>(lattice.proc));
}

}  // namespace
}  // namespace sonaro
