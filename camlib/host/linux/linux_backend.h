// The library's platform on Linux: USB facts from sysfs, capture nodes from the video4linux
// class, extension-unit requests through the UVC driver's UVCIOC_CTRL_QUERY.
#pragma once

#include <string>

#include "camlib/host/backend.h"
#include "camlib/host/linux/device_io.h"

namespace camlib {

namespace host {

struct LinuxBackendConfig {
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  DeviceIo* io = nullptr;  // the real system calls when null
};

class LinuxBackend final : public Backend {
 public:
  explicit LinuxBackend(LinuxBackendConfig config = {});

  LibStatus usbDevices(std::vector<UsbDeviceFacts>& out) override;
  LibStatus videoNodes(std::vector<VideoNodeFacts>& out) override;
  LibStatus openXu(const VideoNodeFacts& node, std::unique_ptr<XuChannel>& out) override;
  OsVersion osVersion() override;
  // Without a desktop session nothing is held; the window reads the keys itself.
  KeyState keyState() override { return {}; }

  const LinuxBackendConfig& config() const { return config_; }

 private:
  LinuxBackendConfig config_;
};

// The kernel version from a release text ("6.1.0-13-amd64"): major, minor, patch as build.
OsVersion osVersionFromRelease(const std::string& release);

// Makes the process's Linux backend (on /sys and /dev) the library's default platform. Called
// once by a program at start; tests install their own backends and never call it.
void installLinuxBackend();

}  // namespace host

}  // namespace camlib
