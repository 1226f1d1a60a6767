/*
 * Implements DeviceIo with the real open, ioctl, close, stat and fstat calls, turning each failure
 * into the errno form the interface declares. systemDeviceIo hands out one process-wide instance.
 */
#include "camlib/host/linux/device_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace camlib {

namespace host {
namespace {

class SystemDeviceIo final : public DeviceIo {
 public:
  int open(const std::string& path, int flags) override {
    int fd = ::open(path.c_str(), flags);
    // errno is negated so that a failure cannot look like a descriptor, which is zero or more.
    return fd >= 0 ? fd : -errno;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    // Unlike open, failure here is the positive errno and success is 0.
    return ::ioctl(fd, request, arg) == 0 ? 0 : errno;
  }
  void close(int fd) override { ::close(fd); }
  int statPath(const std::string& path, FileIdentity* out) override {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return errno;
    *out = identity(st);
    return 0;
  }
  int statFd(int fd, FileIdentity* out) override {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return errno;
    *out = identity(st);
    return 0;
  }

 private:
  static FileIdentity identity(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.characterDevice = S_ISCHR(st.st_mode);
    // Taken from st_rdev, which gives a device number only for a device file.
    id.major = ::major(st.st_rdev);
    id.minor = ::minor(st.st_rdev);
    return id;
  }
};

}  // namespace

DeviceIo& systemDeviceIo() {
  // A function-local static, created on the first call and shared by every caller.
  static SystemDeviceIo io;
  return io;
}

}  // namespace host

}  // namespace camlib
