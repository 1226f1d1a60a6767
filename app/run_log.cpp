/*
 * Builds stamped run-log lines and appends each one to the log file in the output folder.
 */
#include "app/run_log.h"

#include "app/output_file.h"
#include "app/output_folder.h"
#include "base/clock.h"
#include "base/paths.h"
#include "base/strings.h"

namespace app {

namespace {

std::string timeStamp(const std::tm& t) {
  char buf[64];
  // strftime returns a count without the terminator, and 0 when the stamp would not fit in 64
  // bytes, which leaves the stamp empty.
  size_t n = std::strftime(buf, sizeof buf, "[%Y/%m/%d-%H:%M:%S] ", &t);
  return std::string(buf, n);
}

// Line feeds become CR LF on their way to the file.
std::string asStored(std::string_view line) {
  std::string out;
  // Eight spare bytes cover a few inserted CRs without reallocating.
  out.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string runLogPath() {
  const std::string folder = runOutputFolder();
  // An unknown folder gives an empty path rather than a bare file name.
  return folder.empty() ? std::string() : folder + "/" + std::string(kRunLogBaseName) + ".log";
}

std::string composeRunLogLine(const std::tm& localTime, std::string_view text, int tag) {
  std::string stamp = timeStamp(localTime);
  // The stamp already ends in a blank and one more is added, so tag 5 gives "[stamp]  [#5] text".
  // A tag of 0 or below gives no tag.
  std::string line = tag >= 1 ? base::format("%s [#%d] ", stamp.c_str(), tag) : stamp + " ";
  line.append(text);
  if (text.empty() || text.back() != '\n') line.append("\r\n");
  return asStored(line);
}

bool appendRunLogLine(const std::string& path, std::string_view text, int tag) {
  base::LocalTime now = base::localTime(base::clock().wallUs());
  std::string line = composeRunLogLine(now.tm, text, tag);
  OutputFile file = openOutputFile(path, OutputMode::kAppend);
  // A failed open returns false and writes nothing.
  return file.isOpen() && file.writeAll(line);
}

}  // namespace app
