// The API patch table: optional replacement entry points for the facade's operations, keyed by
// the operation's name without "camera::", held together with the module that supplied them.
// Nothing in the system loads a patch module, so the table normally answers kNoPatch for every
// consultation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "camlib/common/lib_status.h"

namespace camlib {

// A replacement entry: receives the operation's arguments as plain integers (pointers included).
using PatchEntry = LibStatus (*)(std::span<const intptr_t> args);

// Keys that can be patched ("VeltrixCam_Init_Hub_Port" never is).
inline constexpr std::string_view kPatchKeys[] = {
    "GetASICRegister",    "SetASICRegister",    "GetASICRegister_Leng4", "SetASICRegister_Leng4",
    "GetSensorRegister",  "SetSensorRegister",  "Get_FlashType",         "Get_FlashTypeName",
    "Download_FW",        "Write_Sector",       "Upload_Sector",         "Upload_FW",
    "ReworkFW",           "IRLedControl",       "CheckWriteProtected",   "VeltrixCam_Init",
    "VeltrixCam_Init_ID", "VeltrixCam_Init_IC", "VeltrixCam_Init_Path",  "VeltrixCam_UnInit",
};

class PatchTable {
 public:
  // Takes a module's entries (unknown keys are ignored). `module` is the module's handle.
  void Load(void* module, const std::map<std::string, PatchEntry>& entries);
  // Clears every entry and forgets the module.
  void Unload();
  bool ModuleLoaded() const { return module_ != nullptr; }

  // The patch dispatch for an operation's full name ("camera::Download_FW").
  LibStatus Dispatch(const char* fullName, std::span<const intptr_t> args);

  // The key of a full name: the second piece when it is split at colons.
  static std::string KeyOf(const char* fullName);

 private:
  void* module_ = nullptr;
  std::map<std::string, PatchEntry, std::less<>> entries_;
};

// The process-wide table.
PatchTable& GetPatchTable();

// The patch step of every facade operation: dispatches to the process-wide table and logs
// "[PATCH] run %s (0x%X)" with the answer. kNoPatch means the operation runs itself.
LibStatus ConsultPatch(const char* fullName, std::initializer_list<intptr_t> args = {});

// A pointer argument as the patch table carries it.
template <typename T>
intptr_t PatchArg(T* p) {
  return reinterpret_cast<intptr_t>(p);
}

}  // namespace camlib
