// The run log file "RUVO_REDuvuva.log" beside the executable: one time-stamped line per message,
// opened, appended and closed for each line.
//
// Bytes on disk: "[YYYY/MM/DD-hh:mm:ss] " in local time, then "[#tag] " after one more blank when
// the tag is 1 or more (otherwise just the blank), then the text unchanged, then "\r\n" when the
// text does not end with a line feed. Every line feed of the line is then stored as CR LF, as
// the log has always been written in text mode, so a message ending in "\r\n" ends in CR CR LF.
// The text is stored as the UTF-8 bytes it is made of (plain ASCII for the tool's own messages).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kRunLogBaseName = "RUVO_REDuvuva";

// "<folder of the executable>/RUVO_REDuvuva.log".
std::string runLogPath();

// The stored bytes of one line for a message written at the given local time.
std::string composeRunLogLine(const std::tm& localTime, std::string_view text, int tag);

// Appends one line stamped with the process clock's wall time. False when the file cannot be
// opened or written; the whole line goes out in one append, so concurrent writers never
// interleave within a line.
bool appendRunLogLine(const std::string& path, std::string_view text, int tag);

}  // namespace app
