// The harness's model of the UVC driver: what it refuses before the camera sees a request, and
// the errno it makes of the camera's answer. The end-to-end tests rest on it.
#include "tests/umockdev/harness/uvc_driver.h"

#include <gtest/gtest.h>
#include <linux/usb/video.h>

#include <cerrno>

#include "devsim/bench.h"

namespace umocktest {
namespace {

class UvcDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    devsim::CameraConfig config;
    config.chipCode = 112;
    config.flash.flashType = 23;
    std::string error;
    ASSERT_GE(bench_.addCamera(config, &error), 0) << error;
    descriptors_ = bench_.presentDevices().at(0).descriptors;
  }

  umock::UvcDriverModel model() {
    return umock::UvcDriverModel(
        umock::extensionUnits(descriptors_, 0),
        [this](uint8_t unit, uint8_t selector, uint8_t query, std::span<uint8_t> data) {
          requests_.push_back({unit, selector, query});
          if (!answers_.empty()) {
            int32_t status = answers_.front();
            answers_.erase(answers_.begin());
            if (status != 0) return status;
          }
          if (query == UVC_GET_LEN) {
            data[0] = selector == 3 ? 1 : 2;
            data[1] = 0;
          }
          return 0;
        });
  }

  int ask(umock::UvcDriverModel& m, uint8_t unit, uint8_t selector, uint8_t query, size_t size) {
    std::vector<uint8_t> data(size);
    return m.query(unit, selector, query, data,
                   [](int32_t s) { return umock::errnoForDeviceStatus(s, false); });
  }

  devsim::Bench bench_;
  std::vector<uint8_t> descriptors_;
  std::vector<std::array<uint8_t, 3>> requests_;
  std::vector<int32_t> answers_;  // statuses of the next requests (0: answer normally)
};

TEST_F(UvcDriverTest, FindsTheUnitsOfTheVideoControlInterface) {
  auto units = umock::extensionUnits(descriptors_, 0);
  ASSERT_EQ(units.size(), 2u);  // the unrelated unit and ours (id 4)
  EXPECT_EQ(units[1].id, 4);
  for (uint8_t selector : {2, 3, 4, 5, 9}) EXPECT_TRUE(units[1].hasControl(selector));
  EXPECT_FALSE(units[1].hasControl(1));
  EXPECT_TRUE(umock::extensionUnits(descriptors_, 1).empty()) << "a streaming interface";
}

TEST_F(UvcDriverTest, RefusesWhatTheDriverRefusesBeforeTheCamera) {
  auto m = model();
  struct Case {
    uint8_t unit, selector, query;
    size_t size;
    int err;
  } const cases[] = {
      {9, 2, UVC_GET_CUR, 2, ENOENT},   // no such unit
      {4, 1, UVC_GET_CUR, 2, ENOENT},   // control not in bmControls
      {4, 3, UVC_GET_CUR, 2, ENOBUFS},  // control 3 is one byte
      {4, 2, UVC_SET_CUR, 1, ENOBUFS},  // control 2 is two bytes
      {4, 2, UVC_GET_LEN, 4, ENOBUFS},  // GET_LEN takes two
      {4, 2, 0x99, 2, EINVAL},          // no such request
      {4, 2, UVC_GET_INFO, 1, 0},       // answered by the driver
      {4, 2, UVC_GET_CUR, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ask(m, c.unit, c.selector, c.query, c.size), c.err)
        << int(c.unit) << "/" << int(c.selector) << "/" << std::hex << int(c.query);
  }
  // The camera saw the two first-use length queries (controls 3 and 2) and the last GET_CUR.
  ASSERT_EQ(requests_.size(), 3u);
  EXPECT_EQ(requests_[0], (std::array<uint8_t, 3>{4, 3, UVC_GET_LEN}));
  EXPECT_EQ(requests_[1], (std::array<uint8_t, 3>{4, 2, UVC_GET_LEN}));
  EXPECT_EQ(requests_[2], (std::array<uint8_t, 3>{4, 2, UVC_GET_CUR}));
}

TEST_F(UvcDriverTest, AFailedFirstLengthQueryIsNotKept) {
  auto m = model();
  answers_ = {static_cast<int32_t>(0x80070015u)};  // busy on the driver's own GET_LEN
  EXPECT_EQ(ask(m, 4, 2, UVC_GET_CUR, 2), ENOENT);
  EXPECT_EQ(ask(m, 4, 2, UVC_GET_CUR, 2), 0);
  EXPECT_EQ(requests_.size(), 3u);
}

TEST(DeviceStatusErrno, TheKernelsErrnoForEachAnswer) {
  EXPECT_EQ(umock::errnoForDeviceStatus(0, false), 0);
  EXPECT_EQ(umock::errnoForDeviceStatus(static_cast<int32_t>(0x8007001Fu), true), EPROTO);
  EXPECT_EQ(umock::errnoForDeviceStatus(static_cast<int32_t>(0x8007001Fu), false), ENODEV);
  EXPECT_EQ(umock::errnoForDeviceStatus(static_cast<int32_t>(0x80070015u), false), EBUSY);
  EXPECT_EQ(umock::errnoForDeviceStatus(static_cast<int32_t>(0x80070490u), false), EPIPE);
  EXPECT_EQ(umock::errnoForDeviceStatus(static_cast<int32_t>(0x80004005u), false), EPROTO);
}

}  // namespace
}  // namespace umocktest
