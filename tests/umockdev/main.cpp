// The umockdev tests run under the umockdev preload: the program re-executes itself under it
// before anything else happens.
#include <gtest/gtest.h>

#include "tests/umockdev/harness/camera_testbed.h"

int main(int argc, char** argv) {
  umock::runUnderPreload(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
