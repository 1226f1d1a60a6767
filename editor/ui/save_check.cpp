/*
 * Decides whether the edited copy may be handed on, checking in a fixed order. The copy must exist
 * and open as a resource store, the executable's folder must be writable and searchable, the new
 * executable's name must be free, and the folder must have room for the copy's size. The first
 * failure becomes the returned message, and an empty string means nothing blocks the save.
 */
#include "editor/ui/save_check.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/paths.h"
#include "base/strings.h"
#include "sys/resource_store.h"

namespace editor::ui {
namespace {

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A path without a slash lies in the current folder, and "/app" yields "/" rather than an empty
  // folder name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::optional<uint64_t> folderFreeSpace(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return std::nullopt;
  // f_bavail counts the blocks free to unprivileged users, each f_frsize bytes long.
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

std::string replacementBlocker(const EditorCopy& copy, const FreeSpaceQuery& freeSpace) {
  const long long size = base::fileSize(copy.copyPath);
  if (size < 0) return base::format("The edited copy %s is missing.", copy.copyPath.c_str());
  const sys::ResourceStore store = sys::ResourceStore::open(copy.copyPath);
  if (!store.ok()) {
    return base::format("The edited copy %s is damaged: %s", copy.copyPath.c_str(),
                        store.message().c_str());
  }
  const std::string folder = folderOf(copy.executablePath);
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return base::format("The folder %s cannot take the new executable: %s", folder.c_str(),
                        std::strerror(errno));
  }
  // The new executable is made under this name, exclusively: whatever is there (a leftover, or
  // a link someone planted) is not ours to follow or replace.
  struct stat st {};
  if (::lstat(NewExecutablePath(copy).c_str(), &st) == 0) {
    return base::format("%s is in the way; remove it and save again.",
                        NewExecutablePath(copy).c_str());
  }
  const std::optional<uint64_t> free = freeSpace(folder);
  // An unknown free space (nullopt) does not block the save; only a known shortfall does.
  if (free && *free < static_cast<uint64_t>(size)) {
    return base::format("The folder %s has %llu bytes free; the new executable needs %lld.",
                        folder.c_str(), static_cast<unsigned long long>(*free), size);
  }
  return {};
}

}  // namespace editor::ui
