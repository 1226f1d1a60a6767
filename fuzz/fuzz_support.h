// Helpers shared by the fuzz targets whose parsers read files: a private scratch folder (one per
// fuzzing process, owner-only, on /dev/shm where it exists, removed at exit) and writing an
// input into it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/debug_output.h"
#include "camlib/crypto/aes_cipher.h"

namespace fuzz {
using namespace ::camlib;

// Memory-backed /dev/shm when there is one: the targets that write files spend most of their
// time in the file system otherwise.
inline std::string scratchBase() {
  std::error_code ec;
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

inline const std::string& scratchFolder() {
  // Allocated once and never freed: a static string's destructor would run before the exit
  // handler that removes the folder (registered while the string was being built).
  static const std::string& folder = *[] {
    std::string pattern = scratchBase() + "/tarnwick-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    auto* path = new std::string(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratchFolder(), ec);
    });
    return path;
  }();
  return folder;
}

// Writes the bytes to `name` under the scratch folder (replacing it) and returns its path.
inline std::string writeInput(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = scratchFolder() + "/" + name;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

// An input for the readers of encrypted files (logger.dat, extension files): with the first byte
// odd, the rest is taken as the plaintext and encrypted as the release tools do (zero-padded to
// whole cipher blocks), so that the fuzzer explores the text behind the decryption; with it even,
// the rest is the file as it stands.
inline std::vector<uint8_t> encryptedFileInput(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  std::vector<uint8_t> rest(data + 1, data + size);
  if ((data[0] & 1) == 0) return rest;
  rest.resize((rest.size() + 15) / 16 * 16, 0);
  std::vector<uint8_t> cipher(rest.size());
  if (!rest.empty() && !PackageEncrypt(rest.data(), rest.size(), cipher.data())) std::abort();
  return cipher;
}

inline void quietLibraryLog() {
  base::setDebugOutputSink([](std::string_view) {});
}

}  // namespace fuzz
