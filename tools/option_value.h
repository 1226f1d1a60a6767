// The value of a command-line option that takes one ("--db FILE"): the argument after it.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Takes args[i + 1] into *out and moves i onto it; false with *error when there is none.
inline bool takeOptionValue(const std::vector<std::string>& args, size_t& i, std::string* out,
                            std::string* error) {
  if (i + 1 >= args.size()) {
    *error = args[i] + " needs a value";
    return false;
  }
  *out = args[++i];
  return true;
}

}  // namespace tools
