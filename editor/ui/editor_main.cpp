#include "editor/ui/editor_main.h"

#include <unistd.h>

#include <QApplication>
#include <memory>
#include <string>

#include "editor/ui/editor_host.h"
#include "editor/ui/modify_exe.h"

namespace editor::ui {

int runEditor(int argc, char** argv) {
  std::unique_ptr<QApplication> app;
  if (!QApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  DesktopHost host;
  std::string copyPath;
  {
    CModifyExe menu(host, MenuSetup{});
    menu.unlocked = 1;
    menu.run();
    copyPath = menu.copy().copyPath;
  }
  if (!copyPath.empty()) ::unlink(copyPath.c_str());
  return 0;
}

}  // namespace editor::ui
