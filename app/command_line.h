// The command-line option map. An argument starting with "/" or "-" is an option: its name (the
// rest of the argument) is stored with the value "TRUE" and becomes the pending name. Any other
// argument is the value of the pending option, which it replaces, and clears the pending name;
// without a pending name it is ignored. Names are exact and case-sensitive; an option given
// twice keeps its last value; unknown names are stored and have no effect.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class CCommandLineInfoEx {
 public:
  // One argument after the program name.
  void ParseParam(std::string_view arg);
  // Every argument after the program name (argv[0] is skipped).
  void parse(int argc, const char* const* argv);
  void parse(const std::vector<std::string>& args);  // arguments without the program name

  bool has(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> options_;
  std::string pending_;
};

}  // namespace app
