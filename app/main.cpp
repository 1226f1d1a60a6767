// The tarnwick executable.
#include "app/tarnwick_main.h"
#include "app/ui/window_main.h"
#include "editor/ui/editor_main.h"

int main(int argc, char** argv) {
  static int qtArgc = argc;  // Qt keeps a reference for the application's life
  return app::tarnwickMain(
      argc, argv,
      [argv](const app::RunOptions& options) {
        return ui::runOperatorWindow(options, qtArgc, argv);
      },
      [argv] { return editor::ui::runEditor(qtArgc, argv); });
}
