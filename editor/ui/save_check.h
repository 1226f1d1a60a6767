// What the editor checks before it hands the edited copy to the replacement script, which runs
// after the tool has ended and can tell nobody why it failed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "editor/replace_executable.h"

namespace editor::ui {

// Free bytes for an unprivileged writer in a folder, or nullopt when unknown.
using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::string& folder)>;
std::optional<uint64_t> folderFreeSpace(const std::string& folder);

// Why the copy cannot replace the executable ("" when nothing stands in the way): the copy is
// missing or damaged, the executable's folder cannot take a new file, or it has no room for one.
std::string replacementBlocker(const EditorCopy& copy,
                               const FreeSpaceQuery& freeSpace = folderFreeSpace);

}  // namespace editor::ui
