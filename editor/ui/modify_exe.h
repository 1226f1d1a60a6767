// `CModifyExe`, the editor menu. It makes the working copy of the executable, opens the four
// editing dialogs on it, and on "Save" hands the copy to the replacement script and ends the
// process. The copy is deleted when the menu goes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "editor/replace_executable.h"
#include "editor/ui/save_check.h"
#include "editor/ui/template_dialog.h"

namespace editor::ui {

class EditorHost;

inline constexpr int32_t kLockedExitCode = 3064;

struct MenuSetup {
  std::string executablePath;  // "" for the running executable
  // Starts the replacement; the real one ends the process with exit code 88 and returns only
  // when the script could not be started.
  std::function<bool(const EditorCopy&)> replace = ReplaceExecutable;
  std::function<void(int32_t)> endProcess;  // default: the tool's process end
  FreeSpaceQuery freeSpace = folderFreeSpace;
};

class CModifyExe : public TemplateDialog {
 public:
  CModifyExe(EditorHost& host, MenuSetup setup, QWidget* parent = nullptr);
  ~CModifyExe() override;

  int unlocked = 0;  // start-up sets it to 1; the menu refuses to run without it

  // Makes the copy and enables the buttons. False when the menu refused to run.
  bool initialise();
  // Initialises and runs the menu modally.
  int run();

  const EditorCopy& copy() const { return copy_; }
  const std::string& executableFolder() const { return folder_; }
  bool packagePresent() const { return packagePresent_; }

 private:
  void saveAndReplace();
  void cancel();

  EditorHost& host_;
  MenuSetup setup_;
  EditorCopy copy_;
  std::string folder_;
  bool copyMade_ = false;
  bool packagePresent_ = false;
};

}  // namespace editor::ui
