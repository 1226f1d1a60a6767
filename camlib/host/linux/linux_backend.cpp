/*
 * Implements the backend seam on Linux. USB and video-node facts come from scans under the
 * configured sysfs and dev roots, and extension-unit channels come from opening the node through
 * the configured DeviceIo. The OS version is parsed from the kernel release text.
 */
#include "camlib/host/linux/linux_backend.h"

#include <sys/utsname.h>

#include <charconv>

#include "base/strings.h"
#include "camlib/host/linux/sysfs_usb.h"
#include "camlib/host/linux/sysfs_video.h"
#include "camlib/host/linux/uvc_xu_channel.h"

namespace camlib {

namespace host {

LinuxBackend::LinuxBackend(LinuxBackendConfig config) : config_(std::move(config)) {
  // A null io falls back to the real system calls, so openXu always has an io to use.
  if (!config_.io) config_.io = &systemDeviceIo();
}

LibStatus LinuxBackend::usbDevices(std::vector<UsbDeviceFacts>& out) {
  out = scanUsbDevices(config_.sysfsRoot);
  return S_OK;
}

LibStatus LinuxBackend::videoNodes(std::vector<VideoNodeFacts>& out) {
  out = scanVideoNodes(config_.sysfsRoot, config_.devRoot);
  return S_OK;
}

LibStatus LinuxBackend::openXu(const VideoNodeFacts& node, std::unique_ptr<XuChannel>& out) {
  // The node's sysfs directory is derived from the same sysfs root as the scans and passed with
  // the node path.
  return UvcXuChannel::open(*config_.io, node.nodePath,
                            videoNodeSysfsDir(config_.sysfsRoot, node.nodePath), out);
}

OsVersion osVersionFromRelease(const std::string& release) {
  OsVersion v;
  if (release.empty()) return v;
  uint32_t parts[3] = {0, 0, 0};
  const char* p = release.data();
  const char* end = release.data() + release.size();
  // Reads up to three dot-separated numbers: "6.1.0-13-amd64" stops at the '-' and gives 6.1.0,
  // while "5.15" gives 5.15.0.
  for (int i = 0; i < 3 && p < end; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc()) {
      // Without a leading number, available stays false; a failure on a later part keeps the parts
      // already read.
      if (i == 0) return v;
      break;
    }
    p = next;
    if (p == end || *p != '.') break;
    ++p;
  }
  v.available = true;
  v.major = parts[0];
  v.minor = parts[1];
  v.build = parts[2];
  return v;
}

OsVersion LinuxBackend::osVersion() {
  utsname u{};
  // A failed uname gives a default-built OsVersion.
  if (::uname(&u) != 0) return {};
  return osVersionFromRelease(u.release);
}

void installLinuxBackend() {
  // One static backend per process; calling again installs the same instance again.
  static LinuxBackend backend;
  setDefaultBackend(&backend);
}

}  // namespace host

}  // namespace camlib
