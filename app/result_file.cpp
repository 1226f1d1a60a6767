/*
 * Builds the result file's path, writes the pass or fail word into it, and deletes an earlier
 * run's result and report files. A write counts only once the descriptor closes cleanly.
 */
#include "app/result_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/output_file.h"
#include "app/output_folder.h"
#include "app/run_report.h"
#include "base/paths.h"

namespace app {

std::string resultFilePath() {
  const std::string folder = runOutputFolder();
  return folder.empty() ? std::string() : folder + "/" + std::string(kResultFileName);
}

bool WriteResultFile(const RunOptions& options, std::string_view word, const std::string& path) {
  if (options.writeResultFile == 0) return false;
  OutputFile file = openOutputFile(path, OutputMode::kOverwriteInPlace);
  if (!file.isOpen() || !file.writeAtStart(word)) return false;
  // A write the file system could not keep (a full disk) shows at the latest in the close.
  return ::close(file.release()) == 0;
}

bool WriteResultFile(const RunOptions& options, std::string_view word) {
  return WriteResultFile(options, word, resultFilePath());
}

bool RemovePreviousResult(const std::string& resultPath, std::string* error) {
  // The path is empty when the output folder is unknown, and that counts as nothing left to
  // remove.
  if (resultPath.empty()) return true;
  bool removed = true;
  for (const std::string& path : {resultPath, runReportPath(resultPath)}) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) continue;
    // Only the first failure is written to *error; each later one still clears removed.
    if (removed && error != nullptr) *error = path + ": " + std::strerror(errno);
    removed = false;
  }
  return removed;
}

}  // namespace app
