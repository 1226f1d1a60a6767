#include "camlib/crypto/extension_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/paths.h"
#include "camlib/crypto/aes_cipher.h"

namespace camlib {

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool closeChecked() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool readAll(int fd, uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, data, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

bool isSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Writes the bytes to a new exclusive file beside the target and renames it over the target.
bool replaceFile(const std::string& targetPath, const std::vector<uint8_t>& bytes) {
  size_t slash = targetPath.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : targetPath.substr(0, slash + 1);
  std::string tempPath = dir + "." + base::newGuidString() + ".tmp";
  Fd out(base::createExclusiveFile(tempPath));
  if (out.get() < 0) return false;
  bool ok = writeAll(out.get(), bytes.data(), bytes.size());
  ok = out.closeChecked() && ok;
  if (ok) ok = ::rename(tempPath.c_str(), targetPath.c_str()) == 0;
  if (!ok) ::unlink(tempPath.c_str());
  return ok;
}

}  // namespace

int DecryptExtensionFile(const std::string& sourcePath, const std::string& targetPath) {
  Fd in(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0 || targetPath.empty() || isSymlink(targetPath)) return kFailed;
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kFailed;

  size_t n = static_cast<size_t>(st.st_size);
  size_t padded = AesCipher::BlockCount(n) * AesCipher::kBlockSize;
  std::vector<uint8_t> cipher(padded, 0);
  if (!readAll(in.get(), cipher.data(), n)) return kFailed;
  std::vector<uint8_t> plain(padded, 0);
  PackageDecrypt(cipher.data(), padded, plain.data());
  return replaceFile(targetPath, plain) ? kOk : kFailed;
}

}  // namespace camlib
