#include "app/result_file.h"

#include "app/output_file.h"
#include "base/paths.h"

namespace app {

std::string resultFilePath() {
  return base::moduleDirectory() + "/" + std::string(kResultFileName);
}

bool WriteResultFile(const RunOptions& options, std::string_view word, const std::string& path) {
  if (options.writeResultFile == 0) return false;
  OutputFile file = openOutputFile(path, OutputMode::kOverwriteInPlace);
  return file.isOpen() && file.writeAtStart(word);
}

bool WriteResultFile(const RunOptions& options, std::string_view word) {
  return WriteResultFile(options, word, resultFilePath());
}

}  // namespace app
