// A fresh temporary folder for one test, removed with its content afterwards.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"

namespace testutil {

class TempDir {
 public:
  TempDir() {
    std::string pattern = base::tempDirectory() + "tarnwick-test-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder,
    // so the pattern must be writable and end in those six characters.
    char* made = ::mkdtemp(pattern.data());
    // When creation fails, path_ stays empty and the destructor removes nothing.
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    // Errors go into ec, so a failed removal does not throw from the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Copies the characters' bytes, with no terminating zero added.
inline std::vector<uint8_t> bytesOf(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

}  // namespace testutil
