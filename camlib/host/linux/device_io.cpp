#include "camlib/host/linux/device_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace camlib {

namespace host {
namespace {

class SystemDeviceIo final : public DeviceIo {
 public:
  int open(const std::string& path, int flags) override {
    int fd = ::open(path.c_str(), flags);
    return fd >= 0 ? fd : -errno;
  }
  int ioctl(int fd, unsigned long request, void* arg) override {
    return ::ioctl(fd, request, arg) == 0 ? 0 : errno;
  }
  void close(int fd) override { ::close(fd); }
};

}  // namespace

DeviceIo& systemDeviceIo() {
  static SystemDeviceIo io;
  return io;
}

}  // namespace host

}  // namespace camlib
