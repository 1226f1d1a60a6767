// The kernel's side of the V4L2 backend for tests: device nodes that open or fail with an errno,
// and a UVC driver that records every UVCIOC_CTRL_QUERY (unit, selector, request, size, bytes)
// and answers from a small table of controls or with a scripted errno.
#pragma once

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>
#include <cstdint>
#include <deque>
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

  int open(const std::string& path, int flags) override {
    opens.emplace_back(path, flags);
    if (auto it = openErrors.find(path); it != openErrors.end()) return -it->second;
    int fd = nextFd_++;
    openFds.insert(fd);
    return fd;
  }

  void close(int fd) override { openFds.erase(fd); }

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
  int nextFd_ = 100;
};

}  // namespace fixture
