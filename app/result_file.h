// The result file "result.txt" beside the executable: one four-letter word, "pass" or "fail",
// without a line end, written over the start of the file so that it holds the last word.
#pragma once

#include <string>
#include <string_view>

#include "app/run_options.h"

namespace app {

inline constexpr std::string_view kResultFileName = "result.txt";
inline constexpr std::string_view kResultPass = "pass";
inline constexpr std::string_view kResultFail = "fail";

// "<folder of the executable>/result.txt".
std::string resultFilePath();

// Does nothing unless writeResultFile is set. Otherwise creates the file when absent and writes
// the word at its beginning without truncating it. True when the word was written (errno tells
// why not: a full disk shows in the write or the close).
bool WriteResultFile(const RunOptions& options, std::string_view word, const std::string& path);
bool WriteResultFile(const RunOptions& options, std::string_view word);

// Removes the results of an earlier run, "result.txt" at the path and "result.json" beside it, so
// that nothing an earlier run wrote can be read as this run's outcome. A link at either name is
// removed, never followed. True when neither remains; otherwise *error names what stays and why.
bool RemovePreviousResult(const std::string& resultPath, std::string* error);

}  // namespace app
