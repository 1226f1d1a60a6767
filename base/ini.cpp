/*
 * Turns text into an ordered list of entries plus a list of distinct section names. parse makes
 * one pass over the lines, and load feeds it a file through readRegularFile. Every lookup scans
 * entries_ from the front with iequals, so the first matching entry in file order answers find,
 * getInt and getString. Entries written before any header carry an empty section name, and the
 * free functions at the end load the file anew for each lookup.
 */
#include "base/ini.h"

#include "base/debug_output.h"
#include "base/file_io.h"
#include "base/strings.h"

namespace base {

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  std::string section;
  int lineNo = 0;
  size_t pos = 0;
  // The test is <= so the text after the last newline is still a line; text that ends in a newline
  // gives one extra empty line, which is skipped, and pos then passes the end.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    std::string_view line = trim(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // Without ']' the rest of the line is the name. Example "[ Main ]": close is 7, substr(1, 6)
      // is " Main ", and trimming gives "Main".
      section = std::string(trim(line.substr(1, close == std::string_view::npos ? line.size() - 1
                                                                               : close - 1)));
      bool known = false;
      // A header repeated in another case adds no name, so sectionNames_ keeps the first spelling;
      // entries under the repeat carry the new spelling, which lookups match anyway.
      for (const auto& s : ini.sectionNames_) known = known || iequals(s, section);
      if (!known) ini.sectionNames_.push_back(section);
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' are dropped, but an empty key before '=' is still stored.
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Quotes come off only when the same quote character opens and closes the value; a lone quote
    // character, or a value opened with one kind and closed with the other, is kept as written.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    ini.entries_.push_back({section, std::string(key), std::string(value), lineNo});
  }
  return ini;
}

IniFile IniFile::load(const std::string& path) {
  ReadRefusal why = ReadRefusal::kNone;
  std::optional<std::string> text = readRegularFile(path, kIniFileLimit, &why);
  if (!text) {
    // Missing and unreadable files stay silent; only a name that is not a regular file, or a file
    // that is too large, is reported.
    if (why == ReadRefusal::kNotRegular || why == ReadRefusal::kTooLarge) {
      debugOutput(path + (why == ReadRefusal::kNotRegular
                              ? " is not a regular file (a FIFO, device or folder); it is ignored "
                                "and its keys take their defaults.\r\n"
                              : " is too large for a settings file; it is ignored and its keys "
                                "take their defaults.\r\n"));
    }
    return IniFile{};
  }
  return parse(*text);
}

const IniEntry* IniFile::findEntry(std::string_view section, std::string_view key) const {
  for (const auto& e : entries_) {
    if (iequals(e.section, section) && iequals(e.key, key)) return &e;
  }
  return nullptr;
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
  const IniEntry* e = findEntry(section, key);
  if (!e) return std::nullopt;
  return e->value;
}

int32_t IniFile::getInt(std::string_view section, std::string_view key, int32_t def) const {
  const IniEntry* e = findEntry(section, key);
  // A key that is present but empty, or has no leading digits, gives 0 rather than def.
  return e ? parseLeadingInt(e->value) : def;
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view def) const {
  const IniEntry* e = findEntry(section, key);
  return e ? e->value : std::string(def);
}

bool IniFile::hasSection(std::string_view section) const {
  for (const auto& s : sectionNames_) {
    if (iequals(s, section)) return true;
  }
  return false;
}

std::vector<std::string> IniFile::sections() const { return sectionNames_; }

int32_t parseLeadingInt(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
    negative = value[i] == '-';
    ++i;
  }
  uint32_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = n * 10u + static_cast<uint32_t>(value[i] - '0');
  }
  // Unsigned arithmetic wraps instead of overflowing: "4294967297" gives 1, and "-5" becomes
  // 4294967291, which is read back as -5.
  if (negative) n = 0u - n;
  return static_cast<int32_t>(n);
}

int32_t iniGetInt(const std::string& path, std::string_view section, std::string_view key,
                  int32_t def) {
  return IniFile::load(path).getInt(section, key, def);
}

std::string iniGetString(const std::string& path, std::string_view section, std::string_view key,
                         std::string_view def) {
  return IniFile::load(path).getString(section, key, def);
}

}  // namespace base
