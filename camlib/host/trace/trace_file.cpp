/*
 * Writes trace events as single JSON lines to a file it opens itself, and reads a whole trace back
 * into numbered lines. TraceWriter::create must succeed before any write. write serializes each
 * event, appends it under the mutex, retrying until the whole line is out, and stops writing after
 * the first failure. readTrace checks that the file is regular, then parses it line by line and
 * requires a header on the first non-empty line.
 */
#include "camlib/host/trace/trace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace camlib {

namespace host {

std::unique_ptr<TraceWriter> TraceWriter::create(const std::string& path, std::string* error) {
  // O_NONBLOCK so that a FIFO planted at the name cannot hold the program; O_NOFOLLOW so that a
  // planted link cannot send the trace elsewhere.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (error) *error = "cannot write the trace " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = "cannot write the trace " + path + ": not a regular file";
    return nullptr;
  }
  // Truncation comes only after the regular-file check, so nothing but a regular file is emptied;
  // mode 0600 applies only when the file is new.
  if (::ftruncate(fd, 0) != 0) {
    if (error) *error = "cannot write the trace " + path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, 0);
  // O_NONBLOCK was cleared just before, so the writes that follow block as usual.
  return std::unique_ptr<TraceWriter>(new TraceWriter(fd, path));
}

TraceWriter::~TraceWriter() {
  ::close(fd_);
}

void TraceWriter::write(const nlohmann::json& event) {
  // The replace handler turns invalid UTF-8 into replacement characters instead of throwing; the
  // line is built before the lock is taken.
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) return;
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    // An interrupted write is retried, and a short one continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A trace that cannot be written never stops the run; it just ends here.
      failed_ = true;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Counts only lines written whole.
  ++lines_;
}

int TraceWriter::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool readTrace(const std::string& path, std::vector<TraceLine>& out, std::string* error) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) {
      *error = "cannot read the trace " + path + ": " +
               (fd < 0 ? std::strerror(errno) : "not a regular file");
    }
    if (fd >= 0) ::close(fd);
    return false;
  }
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::string text;
  int number = 0;
  while (std::getline(in, text)) {
    // Empty lines are counted even though they are skipped, so each number is the line's place in
    // the file.
    ++number;
    if (text.empty()) continue;
    // Parsing without exceptions yields a discarded value on bad JSON, which fails the object
    // check.
    nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
    if (!event.is_object()) {
      if (error) *error = path + ": line " + std::to_string(number) + " is not a JSON object";
      return false;
    }
    out.push_back({number, std::move(event)});
  }
  // The first kept line must carry "trace" and an integer "v" equal to kTraceFormatVersion; an
  // empty file fails here as well.
  const auto version = out.empty() ? nlohmann::json() : out[0].event.value("v", nlohmann::json());
  if (out.empty() || !out[0].event.contains("trace") || !version.is_number_integer() ||
      version.get<int>() != kTraceFormatVersion) {
    if (error) *error = path + ": no trace header of format version 1 on the first line";
    return false;
  }
  return true;
}

}  // namespace host

}  // namespace camlib
