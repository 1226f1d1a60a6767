/*
 * Fills the option map one argument at a time, pairing each value with the option just before it.
 */
#include "app/command_line.h"

namespace app {

void CCommandLineInfoEx::ParseParam(std::string_view arg) {
  if (!arg.empty() && (arg.front() == '/' || arg.front() == '-')) {
    std::string name(arg.substr(1));
    // A bare option counts as set; a value after it overwrites this "TRUE", so "-retry 3" stores
    // retry=3, while "-s -check" stores both as "TRUE".
    options_[name] = "TRUE";
    pending_ = std::move(name);
    return;
  }
  // A value with no pending option, such as a second value in a row, is dropped.
  if (pending_.empty()) return;
  options_[pending_] = std::string(arg);
  pending_.clear();
}

void CCommandLineInfoEx::parse(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i]) ParseParam(argv[i]);
  }
}

void CCommandLineInfoEx::parse(const std::vector<std::string>& args) {
  for (const auto& a : args) ParseParam(a);
}

bool CCommandLineInfoEx::has(std::string_view name) const {
  return options_.find(name) != options_.end();
}

std::optional<std::string> CCommandLineInfoEx::value(std::string_view name) const {
  auto it = options_.find(name);
  if (it == options_.end()) return std::nullopt;
  return it->second;
}

}  // namespace app
