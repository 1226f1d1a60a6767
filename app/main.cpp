// The tarnwick executable.
#include "app/tarnwick_main.h"
#include "editor/ui/editor_main.h"

int main(int argc, char** argv) {
  return app::tarnwickMain(argc, argv, [&] { return editor::ui::runEditor(argc, argv); });
}
