// Extension-unit requests on an opened V4L2 node of the UVC driver: one UVCIOC_CTRL_QUERY per
// request (GET_CUR, SET_CUR, GET_LEN) on the unit id of the camera's descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "camlib/host/backend.h"
#include "camlib/host/linux/device_io.h"

namespace camlib {

namespace host {

class UvcXuChannel final : public XuChannel {
 public:
  // Opens `nodePath`. `sysfsNodeDir` is the node's entry under the video4linux class, which
  // tells after a failure whether the camera is still there.
  [[nodiscard]] static LibStatus open(DeviceIo& io, const std::string& nodePath,
                                      std::string sysfsNodeDir, std::unique_ptr<XuChannel>& out);
  ~UvcXuChannel() override;
  UvcXuChannel(const UvcXuChannel&) = delete;
  UvcXuChannel& operator=(const UvcXuChannel&) = delete;

  [[nodiscard]] LibStatus query(uint8_t unitId, uint8_t selector, XuQuery q,
                                std::span<uint8_t> data, uint16_t* length) override;
  // The driver reports a failed GET_INFO / GET_LEN of its own at a control's first use as ENOENT.
  bool firstUseFailureLooksAbsent() const override { return true; }

  // The errno of the last failed request (0 after a success), for diagnostics.
  int lastErrno() const { return lastErrno_; }

 private:
  UvcXuChannel(DeviceIo& io, int fd, std::string sysfsNodeDir)
      : io_(io), fd_(fd), sysfsNodeDir_(std::move(sysfsNodeDir)) {}
  int issue(uint8_t unitId, uint8_t selector, uint8_t request, uint8_t* data, uint16_t size);
  bool nodePresent() const;

  DeviceIo& io_;
  int fd_;
  std::string sysfsNodeDir_;
  int lastErrno_ = 0;
};

}  // namespace host

}  // namespace camlib
