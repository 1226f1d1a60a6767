// The few system calls the V4L2 backend makes on device nodes (open, ioctl, close, fstat), behind an
// interface so that tests can play the kernel's part and see every request.
#pragma once

#include <cstdint>
#include <string>

namespace camlib {

namespace host {

// A file's identity as stat gives it: which file (device and inode) and, for a character device,
// its device number.
struct FileIdentity {
  uint64_t device = 0;  // of the file system the file lives on
  uint64_t inode = 0;
  bool characterDevice = false;
  uint32_t major = 0;  // of the character device
  uint32_t minor = 0;
  bool sameFile(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;
  // A descriptor (>= 0), or -errno.
  virtual int open(const std::string& path, int flags) = 0;
  // 0, or the errno of the failed call.
  virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void close(int fd) = 0;
  // What a path names (stat) and what a descriptor opened (fstat): 0, or the errno.
  virtual int statPath(const std::string& path, FileIdentity* out) = 0;
  virtual int statFd(int fd, FileIdentity* out) = 0;
};

// The real calls.
DeviceIo& systemDeviceIo();

}  // namespace host

}  // namespace camlib
