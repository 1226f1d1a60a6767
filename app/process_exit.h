// Ending the process with a result. A Linux exit status keeps only 8 bits, so a value outside
// 0..255 (a BCD version, the editor's 3064) is also printed as "result: <value>" on standard
// output, where scripts read the whole value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// The 8-bit status the process ends with for a value.
int exitStatusFor(int32_t value);
// The line printed on standard output for a value that does not fit the exit status
// ("result: 3064\n"), or nothing when it fits.
std::optional<std::string> exitNotice(int32_t value);

// Prints the notice when needed, flushes the standard streams and terminates at once.
[[noreturn]] void endProcess(int32_t value);

}  // namespace app
