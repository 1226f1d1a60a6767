// Replacing a file as a whole: the new content goes to a new owner-only temporary file beside it
// (exclusive, never through a link), which is then given its access and renamed over the old
// name. Readers see the old content or the new, never a part; a link planted at the name is
// replaced, not followed.
#pragma once

#include <string>
#include <string_view>

namespace base {

enum class FileAccess {
  kReadableByAll,  // 0644: result files that scripts of other users read
  kOwnerOnly,      // 0600: decrypted or private content
};

// False (the old file untouched, no temporary left) when it could not be written.
bool replaceFile(const std::string& path, std::string_view content,
                 FileAccess access = FileAccess::kReadableByAll);

}  // namespace base
