// The simulator binding: a simulated camera is found, opened and answers register reads through
// the library, and a channel to a camera that has left the bus says so.
#include "camlib/host/sim/sim_backend.h"

#include <gtest/gtest.h>

#include "base/clock.h"
#include "camlib/camera.h"
#include "devsim/bench.h"

using namespace camlib;

namespace {

TEST(SimBackend, OpensASimulatedCameraAndReadsARegister) {
  base::VirtualClock clock;
  base::ScopedClock scopedClock(clock);
  devsim::Bench bench;
  bench.addHostController();
  devsim::CameraConfig config;
  config.chipCode = 113;
  config.flash.chipCode = 113;
  config.flash.flashType = 44;
  config.registers = {{0x2091, 0x5C}};
  std::string error;
  ASSERT_EQ(bench.addCamera(config, &error), 0) << error;
  auto facts = bench.presentDevices();
  ASSERT_EQ(facts.size(), 1u);

  simhost::SimBackend backend(bench);
  host::ScopedBackend scoped(backend);
  camera cam;
  ASSERT_EQ(cam.VeltrixCam_Init_ID(facts[0].vid, facts[0].pid), S_OK);
  uint8_t value = 0;
  EXPECT_EQ(cam.GetASICRegister(0x2091, &value), S_OK);
  EXPECT_EQ(value, 0x5C);
  uint8_t chip = 0;
  EXPECT_EQ(cam.Get_ASICType(&chip), S_OK);
  EXPECT_EQ(chip, 113);

  // The camera re-enumerates: the node opened before belongs to a device that is gone.
  bench.powerCycle(0);
  ASSERT_EQ(bench.presentDevices().size(), 1u);
  EXPECT_EQ(cam.GetASICRegister(0x2091, &value), kStatusDeviceGone);
  // Opening again finds the new enumeration.
  ASSERT_EQ(cam.VeltrixCam_Init_ID(facts[0].vid, facts[0].pid), S_OK);
  EXPECT_EQ(cam.GetASICRegister(0x2091, &value), S_OK);
}

}  // namespace
