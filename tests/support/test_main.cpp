// The test binary's own entry: the module linked into it also defines main, so gtest_main's
// would not be chosen reliably.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
