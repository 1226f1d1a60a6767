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
// the word at its beginning without truncating it. True when the word was written.
bool WriteResultFile(const RunOptions& options, std::string_view word, const std::string& path);
bool WriteResultFile(const RunOptions& options, std::string_view word);

}  // namespace app
