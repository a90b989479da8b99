// libodeopt publishes the optimiser's C names and the allocation guard beside
// its JNI entries.

#include <dlfcn.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// Each test opens the library afresh; RTLD_NOW resolves every undefined symbol inside dlopen, so a
// library with a dangling reference fails SetUp here instead of at a later call, and RTLD_LOCAL
// keeps its symbols out of the global lookup scope.
class LibOdeOpt : public ::testing::Test {
protected:
  void SetUp() override {
    handle = dlopen(ODEOPT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
  }
  void TearDown() override {
    // A failed ASSERT in SetUp only leaves SetUp, so TearDown still runs with handle null and must
    // not pass it to dlclose.
    if (handle != nullptr) {
      dlclose(handle);
    }
  }
  void* handle = nullptr;
};

}  // namespace

TEST_F(LibOdeOpt, ExportsTheOptimiserAndTheAllocationGuard) {
  const char* names[] = {"Java_org_korvel_optimization_NativeOptSolver_nativeSolve_1CFSQP",
                         "cfsqp", "cfsqp_version", "grobfd", "grcnfd", "ql0001_", "ql0002_", "kr_calloc", "kr_free",
                         "x_is_new", "objeps", "objrep", "gLgeps"};
  for (const char* name : names) {
    EXPECT_NE(dlsym(handle, name), nullptr) << name;
  }
  // dlsym returns the address of the exported data itself, so the symbol is read directly as a
  // NUL-terminated string.
  EXPECT_STREQ(static_cast<const char*>(dlsym(handle, "cfsqp_version")), "CFSQP 2.5d");
}

TEST_F(LibOdeOpt, AllocationGuardRefusesBeyondItsCap) {
  // The symbol is cast to a function taking two ints; going over the cap throws a C string rather
  // than returning null, which is why the test catches const char*.
  auto krCalloc = reinterpret_cast<void* (*)(int, int)>(dlsym(handle, "kr_calloc"));
  ASSERT_NE(krCalloc, nullptr);
  // Before any estimation the guard has a cap of 0 bytes.
  try {
    krCalloc(1, 8);
    FAIL() << "no failure";
  } catch (const char* text) {
    EXPECT_STREQ(text, "Memory limit exceeded [requested 8 bytes, max 0 bytes]!");
  }
}

TEST_F(LibOdeOpt, KeepsItsOwnClassesLocal) {
  // This mangled C++ symbol must not resolve, so the library's own classes stay out of its export
  // table.
  EXPECT_EQ(dlsym(handle, "_ZN13OptXmlReader226parseOptProblemDescriptionEPKc"), nullptr);
}
