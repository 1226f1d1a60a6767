/*
 * Maps a result code to its display name with a binary search of the code-sorted name table.
 */
#include "app/result.h"

#include <algorithm>
#include <iterator>

#include "app/result_names.h"

namespace app {

std::string_view ResultName(UpdateResult code) {
  auto it = std::lower_bound(std::begin(kResultNames), std::end(kResultNames), code,
                             [](const ResultNameEntry& e, UpdateResult c) { return e.code < c; });
  // lower_bound stops at the first entry not below the code, so a code absent from the table, such
  // as 17, lands on a different code or on the end.
  if (it == std::end(kResultNames) || it->code != code) return "?";
  return it->name;
}

}  // namespace app
