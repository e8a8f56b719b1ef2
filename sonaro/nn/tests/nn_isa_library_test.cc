// Each instruction-set build is a shared library whose only exported names
// are its factories; everything else, the inline Eigen and standard
// library code included, is bound inside it, so no build can run another
// build's code.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct isa_library_t {
  const char* file;
  const char* ns;  // length-prefixed as in a mangled name
};

TEST(IsaLibraries, ExportOnlyTheirFactories) {
  for (const isa_library_t& lib : {isa_library_t{"libsonaro_nn_sse2.so", "4SSE2"}, isa_library_t{"libsonaro_nn_avx.so", "3AVX"},
                                   isa_library_t{"libsonaro_nn_avx2.so", "4AVX2"}}) {
    const std::string path = std::string(SONARO_BINARY_DIR) + "/sonaro/nn/" + lib.file;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);  // linked into this test
    ASSERT_NE(handle, nullptr) << path;
    const std::string ns = lib.ns;
    EXPECT_NE(dlsym(handle, ("_ZN" + ns + "9make_dnetERSt10shared_ptrIN6sonaro11dnet_base_tEERKi").c_str()), nullptr);
    EXPECT_NE(dlsym(handle, ("_ZN" + ns + "10make_layerERSt10shared_ptrIN6sonaro10nn_layer_tEERKj").c_str()), nullptr);
    EXPECT_NE(dlsym(handle, ("_ZN" + ns + "21make_posterior_kernelEv").c_str()), nullptr);
    // The kernel itself is reached only through its factory.
    EXPECT_EQ(dlsym(handle, ("_ZN" + ns + "14row_posteriorsEPKflPf").c_str()), nullptr) << lib.file;
    // A function of the build and a standard-library template it instantiates.
    EXPECT_EQ(dlsym(handle, ("_ZN" + ns + "17dnet_thread_countEv").c_str()), nullptr) << lib.file;
    EXPECT_EQ(dlsym(handle, "_ZNSt6vectorIfSaIfEE17_M_default_appendEm"), nullptr) << lib.file;
    dlclose(handle);
  }
}

}  // namespace
