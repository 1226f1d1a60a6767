#include "editor/ui/editor_main.h"

#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "editor/ui/editor_host.h"
#include "editor/ui/modify_exe.h"

namespace editor::ui {
namespace {

// The working copy of this process's editor run, removed also when Qt ends the process on a
// lost display (through exit). The ends that hand the copy to the replacement script or refuse
// to run end the process at once, without this.
EditorCopy& workingCopy() {
  static EditorCopy copy;
  return copy;
}

void removeWorkingCopy() {
  RemoveEditorCopy(workingCopy());
  workingCopy() = EditorCopy{};
}

}  // namespace

int runEditor(int argc, char** argv) {
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  DesktopHost host;
  {
    CModifyExe menu(host, MenuSetup{});
    menu.unlocked = 1;
    if (menu.initialise()) {
      if (menu.copyMade()) workingCopy() = menu.copy();
      static const int registered = std::atexit(removeWorkingCopy);
      (void)registered;
      host.runModal(menu);
    }
  }
  removeWorkingCopy();
  return 0;
}

}  // namespace editor::ui
