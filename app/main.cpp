// The tarnwick executable.
#include <cstdio>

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
      [argv] {
        if (!ui::displayAvailable()) {
          std::fprintf(stderr, "tarnwick: no display available; the editor needs one.\n");
          return 1;
        }
        return editor::ui::runEditor(qtArgc, argv);
      });
}
