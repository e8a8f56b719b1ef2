// The decoding processor types in the processor factory.

#include <gtest/gtest.h>

#include "sonaro/core/model.h"
#include "sonaro/core/proc_factory.h"
#include "sonaro/decoding/activation_dec.h"
#include "sonaro/decoding/conf_am_proc.h"
#include "sonaro/decoding/decoding_registration.h"
#include "sonaro/decoding/stream_dec.h"

namespace sonaro {
namespace {

// Registers the decoding types, then asks the factory for each one by its type key and checks by
// dynamic cast which class came back.
TEST(DecodingRegistration, CreatesTheThreeTypes) {
  register_decoding_types(proc_factory_t::instance());
  auto model = std::make_shared<model_t>();
  auto& f = proc_factory_t::instance();
  auto s = f.create("dec", "stream_dec", model);
  auto a = f.create("act", "activation_dec", model);
  auto c = f.create("conf", "conf_am", model);
  // A create that reports a nonzero code stops the test here, before describe() is called through
  // its pointer.
  ASSERT_EQ(s.code, 0);
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(c.code, 0);
  EXPECT_TRUE(std::dynamic_pointer_cast<stream_dec_t>(s.proc));
  // The stream decoder must not pass as an activation decoder, so swapped keys would fail here.
  EXPECT_FALSE(std::dynamic_pointer_cast<activation_dec_t>(s.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<activation_dec_t>(a.proc));
  EXPECT_TRUE(std::dynamic_pointer_cast<conf_am_proc_t>(c.proc));
  EXPECT_EQ(s.proc->describe(), "Undefined decoder name");
  EXPECT_EQ(a.proc->describe(), "Undefined decoder name");
}

}  // namespace
}  // namespace sonaro
