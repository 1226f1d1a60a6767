// Opening the run's output files beside the executable (the run log and the result file): never
// through a symbolic link at the last component, never anything but a regular file (a planted
// FIFO would block the run), created readable by all when absent.
#pragma once

#include <string>
#include <string_view>

namespace app {

// Owns an open descriptor.
class OutputFile {
 public:
  OutputFile() = default;
  explicit OutputFile(int fd) : fd_(fd) {}
  ~OutputFile();
  OutputFile(OutputFile&& other) noexcept : fd_(other.release()) {}
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int release();

  // Writes all bytes, at the end of the file when opened for appending, else at offset 0.
  bool writeAll(std::string_view bytes);
  bool writeAtStart(std::string_view bytes);

 private:
  int fd_ = -1;
};

enum class OutputMode { kAppend, kOverwriteInPlace };

// Opens the file for writing, creating it (mode 0644 before the umask) when absent; the content
// is never truncated. Not open on failure (errno tells why).
OutputFile openOutputFile(const std::string& path, OutputMode mode);

}  // namespace app
