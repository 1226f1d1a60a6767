// tarnwick-history: the update history as a list, JSON lines or CSV.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "history/history_db.h"

namespace history_tool {

namespace exit_status {
inline constexpr int kOk = 0;
inline constexpr int kUnreadable = 1;  // the history exists but cannot be read
inline constexpr int kUsage = 2;
}  // namespace exit_status

enum class Format { kTable, kJson, kCsv };

struct Options {
  std::string db;  // empty: the default history
  history::Filter filter;
  Format format = Format::kTable;
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name; nullopt with *error on a usage error.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string* error);
const char* helpText();

// One entry as a JSON object on one line; the CSV header and one CSV row; one table line.
std::string jsonLine(const history::Entry& e);
std::string csvHeader();
std::string csvLine(const history::Entry& e);
std::string tableHeader();
std::string tableLine(const history::Entry& e);

// The whole program after the arguments were parsed.
int run(const Options& options, std::FILE* out, std::FILE* err);

}  // namespace history_tool
