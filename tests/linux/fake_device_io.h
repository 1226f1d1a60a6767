// The kernel's side of the V4L2 backend for tests: device nodes that open or fail with an errno,
// and a UVC driver that records every UVCIOC_CTRL_QUERY (unit, selector, request, size, bytes)
// and answers from a small table of controls or with a scripted errno.
#pragma once

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camlib/host/linux/device_io.h"

namespace fixture {
using namespace ::camlib;

struct XuRequest {
  unsigned long request = 0;
  uint8_t unit = 0;
  uint8_t selector = 0;
  uint8_t query = 0;
  uint16_t size = 0;
  std::vector<uint8_t> data;  // what was sent (SET_CUR) or the buffer as handed over
  bool operator==(const XuRequest&) const = default;
};

class FakeDeviceIo final : public host::DeviceIo {
 public:
  std::map<std::string, int> openErrors;           // by path: the errno of open
  std::vector<std::pair<std::string, int>> opens;  // path, flags
  std::set<int> openFds;
  std::vector<XuRequest> requests;
  std::deque<int> errnos;  // answers of the next requests (0 answers from the controls)
  // Controls by (unit, selector): their current value; the length is the value's size.
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> controls;

  // Device numbers by path (major, minor; a major of 0: not a character device). A path not
  // listed is the video node its name says: "…/videoN" is 81:N, as the fixture's sysfs has it.
  std::map<std::string, std::pair<uint32_t, uint32_t>> deviceNumbers;
  // Paths whose file is replaced between the look-up and the open (another inode when opened).
  std::set<std::string> swappedOnOpen;

  int open(const std::string& path, int flags) override {
    opens.emplace_back(path, flags);
    if (auto it = openErrors.find(path); it != openErrors.end()) return -it->second;
    int fd = nextFd_++;
    openFds.insert(fd);
    paths_[fd] = path;
    return fd;
  }

  void close(int fd) override { openFds.erase(fd); }

  int statPath(const std::string& path, host::FileIdentity* out) override {
    *out = identityOf(path);
    return 0;
  }
  int statFd(int fd, host::FileIdentity* out) override {
    if (!openFds.count(fd)) return EBADF;
    *out = identityOf(paths_[fd]);
    if (swappedOnOpen.count(paths_[fd])) ++out->inode;
    return 0;
  }

  int ioctl(int fd, unsigned long request, void* arg) override {
    if (!openFds.count(fd)) return EBADF;
    auto* q = static_cast<uvc_xu_control_query*>(arg);
    requests.push_back({request, q->unit, q->selector, q->query, q->size,
                        std::vector<uint8_t>(q->data, q->data + q->size)});
    if (request != UVCIOC_CTRL_QUERY) return ENOTTY;
    if (!errnos.empty()) {
      int e = errnos.front();
      errnos.pop_front();
      if (e != 0) return e;
    }
    auto it = controls.find({q->unit, q->selector});
    if (it == controls.end()) return ENOENT;
    std::vector<uint8_t>& value = it->second;
    switch (q->query) {
      case UVC_GET_LEN:
        if (q->size != 2) return ENOBUFS;
        q->data[0] = static_cast<uint8_t>(value.size());
        q->data[1] = static_cast<uint8_t>(value.size() >> 8);
        return 0;
      case UVC_GET_CUR:
        if (q->size != value.size()) return ENOBUFS;
        std::copy(value.begin(), value.end(), q->data);
        return 0;
      case UVC_SET_CUR:
        if (q->size != value.size()) return ENOBUFS;
        value.assign(q->data, q->data + q->size);
        return 0;
      default: return EINVAL;
    }
  }

 private:
  host::FileIdentity identityOf(const std::string& path) {
    host::FileIdentity id;
    id.device = 5;
    id.inode = std::hash<std::string>{}(path) & 0xFFFFFF;
    if (auto it = deviceNumbers.find(path); it != deviceNumbers.end()) {
      id.characterDevice = it->second.first != 0;
      id.major = it->second.first;
      id.minor = it->second.second;
      return id;
    }
    const size_t at = path.rfind("video");
    if (at == std::string::npos) return id;
    id.characterDevice = true;
    id.major = 81;
    id.minor = static_cast<uint32_t>(std::stoul(path.substr(at + 5)));
    return id;
  }

  int nextFd_ = 100;
  std::map<int, std::string> paths_;
};

}  // namespace fixture
