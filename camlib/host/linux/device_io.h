// The few system calls the V4L2 backend makes on device nodes (open, ioctl, close), behind an
// interface so that tests can play the kernel's part and see every request.
#pragma once

#include <string>

namespace camlib {

namespace host {

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  // A descriptor (>= 0), or -errno.
  virtual int open(const std::string& path, int flags) = 0;
  // 0, or the errno of the failed call.
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void close(int fd) = 0;
};

// The real calls.
DeviceIo& systemDeviceIo();

}  // namespace host

}  // namespace camlib
