/*
 * Keeps a process-wide map of replacement entry points and routes each facade operation, by name,
 * to one when it is present. Load keeps only non-null entries whose keys are in kPatchKeys.
 * Dispatch reduces a full name to its key with KeyOf, and the uninit key both runs its patch and
 * unloads the table.
 */
#include "camlib/patch_table.h"

#include <algorithm>

#include "camlib/common/debug_message.h"

namespace camlib {

void PatchTable::Load(void* module, const std::map<std::string, PatchEntry>& entries) {
  module_ = module;
  entries_.clear();
  for (const auto& [key, entry] : entries) {
    // Null entries and keys outside kPatchKeys are dropped, so Dispatch never calls through a null
    // pointer.
    if (entry &&
        std::find(std::begin(kPatchKeys), std::end(kPatchKeys), key) != std::end(kPatchKeys)) {
      entries_[key] = entry;
    }
  }
}

void PatchTable::Unload() {
  entries_.clear();
  module_ = nullptr;
}

std::string PatchTable::KeyOf(const char* fullName) {
  if (!fullName) return {};
  std::string_view s(fullName);
  // Pieces between runs of colons; the second one is the key.
  int piece = 0;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ':') ++i;
    if (i == s.size()) break;
    size_t end = s.find(':', i);
    if (end == std::string_view::npos) end = s.size();
    if (++piece == 2) return std::string(s.substr(i, end - i));
    i = end;
  }
  return {};
}

LibStatus PatchTable::Dispatch(const char* fullName, std::span<const intptr_t> args) {
  // With no module loaded, every name answers kNoPatch.
  if (!module_) return kNoPatch;
  std::string key = KeyOf(fullName);
  auto it = entries_.find(key);
  // The uninit patch receives a single 0 rather than the caller's arguments, and the table is then
  // unloaded; the caller always gets kNoPatch, so its own uninit still runs.
  if (key == "VeltrixCam_UnInit") {
    if (it != entries_.end()) {
      intptr_t zero = 0;
      it->second(std::span<const intptr_t>(&zero, 1));
      Unload();
    }
    return kNoPatch;
  }
  if (it == entries_.end()) return kNoPatch;
  return it->second(args);
}

PatchTable& GetPatchTable() {
  static PatchTable table;
  return table;
}

LibStatus ConsultPatch(const char* fullName, std::initializer_list<intptr_t> args) {
  LibStatus r =
      GetPatchTable().Dispatch(fullName, std::span<const intptr_t>(args.begin(), args.size()));
  LIB_LOG(kLogTrace, "[PATCH] run %s (0x%X)\r\n", fullName, static_cast<unsigned>(r));
  return r;
}

}  // namespace camlib
