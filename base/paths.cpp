/*
 * Answers location and naming questions. moduleDirectory returns a test override read under a
 * mutex, or else the folder of /proc/self/exe. newGuidString formats random bytes as a version 4
 * GUID, and the file helpers are thin wrappers over open and stat.
 */
#include "base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <random>

#include "base/strings.h"

namespace base {

namespace {
std::mutex g_mutex;
std::string g_moduleOverride;
}  // namespace

std::string moduleDirectory() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_moduleOverride.empty()) return g_moduleOverride;
  }
  char buf[4096];
  // readlink adds no terminator, so the returned length n bounds the string; a failure gives ".".
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // An executable directly under the root, such as "/tool", keeps "/" rather than an empty name.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void setModuleDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_moduleOverride = dir;
}

std::string tempDirectory() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string newGuidString() {
  std::random_device rd;
  uint8_t b[16];
  for (int i = 0; i < 16; i += 4) {
    uint32_t v = rd();
    for (int j = 0; j < 4; ++j) b[i + j] = static_cast<uint8_t>(v >> (8 * j));
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to the RFC 4122 variant 10.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string hex = toHex(std::span<const uint8_t>(b, 16));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

int createExclusiveFile(const std::string& path) {
  // With O_CREAT and O_EXCL the open fails with EEXIST when anything already has the name, a
  // symbolic link included.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

long long fileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace base
