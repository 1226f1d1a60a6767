// Initialisation-file reader with the rules the system relies on: "[section]" headers, "key=value"
// lines, section and key names compared without regard to case, the first occurrence of a key
// winning, integer values read as the leading decimal number (optional minus sign; 0 when there
// are no digits), and the caller's default for an absent key or file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  int line = 0;  // 1-based line number in the text
};

class IniFile {
 public:
  static IniFile parse(std::string_view text);
  // An absent or unreadable file gives an empty IniFile (every key takes its default), and so
  // does anything that is not a regular file (never waited on: a FIFO cannot hold the reader)
  // or a file beyond kIniFileLimit; those two are noted on the debugger output.
  static IniFile load(const std::string& path);
  static constexpr size_t kIniFileLimit = 4 << 20;

  std::optional<std::string> find(std::string_view section, std::string_view key) const;
  const IniEntry* findEntry(std::string_view section, std::string_view key) const;
  int32_t getInt(std::string_view section, std::string_view key, int32_t def) const;
  std::string getString(std::string_view section, std::string_view key,
                        std::string_view def = {}) const;
  bool hasSection(std::string_view section) const;

  // Every entry in file order, with its line number (for messages about bad files).
  const std::vector<IniEntry>& entries() const { return entries_; }
  // Section names in file order, each once (as first written).
  std::vector<std::string> sections() const;

 private:
  std::vector<IniEntry> entries_;
  std::vector<std::string> sectionNames_;
};

// The leading decimal number of a value: optional blanks, optional minus sign, digits. No digits
// gives 0; a number beyond 32 bits keeps its low 32 bits, as the platform reader does.
int32_t parseLeadingInt(std::string_view value);

// One-shot reads of a file (read afresh on every call).
int32_t iniGetInt(const std::string& path, std::string_view section, std::string_view key,
                  int32_t def);
std::string iniGetString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view def = {});

}  // namespace base
