#include "camlib/host/linux/uvc_xu_channel.h"

#include <fcntl.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>

#include "camlib/host/linux/errno_status.h"
#include "camlib/host/linux/sysfs_attribute.h"

namespace camlib {

namespace host {
namespace {

// An interrupted request never reached the camera (the driver takes its lock first), so it is
// sent again, a few times at most.
constexpr int kInterruptedRetries = 8;

// Whether `path` is the character device sysfs gave for the camera ("81:0" in the node's
// `dev`); `identity` receives what the path named then.
bool isTheNodeSysfsNamed(DeviceIo& io, const std::string& path, const std::string& sysfsNodeDir,
                         FileIdentity* identity) {
  const std::optional<std::string> expected = readAttribute(sysfsNodeDir + "/dev");
  if (!expected || io.statPath(path, identity) != 0 || !identity->characterDevice) return false;
  return *expected == std::to_string(identity->major) + ":" + std::to_string(identity->minor);
}

}  // namespace

LibStatus UvcXuChannel::open(DeviceIo& io, const std::string& nodePath, std::string sysfsNodeDir,
                             std::unique_ptr<XuChannel>& out) {
  out.reset();
  // The node must be the character device sysfs gave for the matched camera, and the file
  // opened the one looked at: a node renamed or replaced between the look-up and the open
  // (another camera's, a file put in its place) is refused as a node that has gone.
  FileIdentity named;
  const bool checked = !sysfsNodeDir.empty();
  if (checked && !isTheNodeSysfsNamed(io, nodePath, sysfsNodeDir, &named)) {
    return kStatusDeviceGone;
  }
  int fd = io.open(nodePath, O_RDWR | O_CLOEXEC);
  if (fd < 0) return statusFromOpenErrno(-fd);
  FileIdentity opened;
  if (checked && (io.statFd(fd, &opened) != 0 || !opened.sameFile(named))) {
    io.close(fd);
    return kStatusDeviceGone;
  }
  out.reset(new UvcXuChannel(io, fd, std::move(sysfsNodeDir)));
  return S_OK;
}

UvcXuChannel::~UvcXuChannel() {
  io_.close(fd_);
}

bool UvcXuChannel::nodePresent() const {
  std::error_code ec;
  return sysfsNodeDir_.empty() || std::filesystem::exists(sysfsNodeDir_, ec);
}

int UvcXuChannel::issue(uint8_t unitId, uint8_t selector, uint8_t request, uint8_t* data,
                        uint16_t size) {
  uvc_xu_control_query q{};
  q.unit = unitId;
  q.selector = selector;
  q.query = request;
  q.size = size;
  q.data = data;
  int err = 0;
  for (int attempt = 0; attempt <= kInterruptedRetries; ++attempt) {
    err = io_.ioctl(fd_, UVCIOC_CTRL_QUERY, &q);
    if (err != EINTR) break;
  }
  return err;
}

LibStatus UvcXuChannel::query(uint8_t unitId, uint8_t selector, XuQuery q, std::span<uint8_t> data,
                              uint16_t* length) {
  int err = 0;
  if (q == XuQuery::GetLen) {
    if (!length) return E_POINTER;
    uint8_t le[2] = {0, 0};
    err = issue(unitId, selector, UVC_GET_LEN, le, sizeof le);
    if (err == 0) *length = static_cast<uint16_t>(le[0] | le[1] << 8);
  } else {
    if (data.size() > std::numeric_limits<uint16_t>::max()) return E_INVALIDARG;
    // The driver copies `size` bytes; an empty request still gets a valid address.
    uint8_t none = 0;
    uint8_t* bytes = data.empty() ? &none : data.data();
    uint8_t request = q == XuQuery::GetCur ? UVC_GET_CUR : UVC_SET_CUR;
    err = issue(unitId, selector, request, bytes, static_cast<uint16_t>(data.size()));
  }
  lastErrno_ = err;
  if (err == 0) return S_OK;
  return statusFromErrno(err, nodePresent());
}

}  // namespace host

}  // namespace camlib
