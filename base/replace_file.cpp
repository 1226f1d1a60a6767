/*
 * Writes into a uniquely named temporary beside the target, makes it durable, renames it into
 * place, and removes the temporary on any failure.
 */
#include "base/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/file_io.h"
#include "base/paths.h"

namespace base {

bool replaceFile(const std::string& path, std::string_view content, FileAccess access) {
  const std::string temp = path + "." + newGuidString() + ".tmp";
  UniqueFd fd(createExclusiveFile(temp));
  if (!fd.valid()) return false;
  const mode_t mode = access == FileAccess::kOwnerOnly ? 0600 : 0644;
  bool ok = writeAll(fd.get(), content.data(), content.size()) &&
            ::fchmod(fd.get(), mode) == 0 && ::fsync(fd.get()) == 0;
  // Close runs even after a failed write, and it comes first so that && cannot skip it.
  ok = fd.closeChecked() && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace base
