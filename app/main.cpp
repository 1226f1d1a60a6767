// The tarnwick executable.
#include <cstdio>
#include <string_view>

#include "app/tarnwick_main.h"
#include "app/ui/window_main.h"
#include "editor/ui/editor_main.h"
#include "tarnwick_version.h"

namespace {

// Printed only for a sole --help argument.
constexpr char kUsage[] =
    "Usage: tarnwick [OPTION]...\n"
    "Updates the firmware of a USB camera module with the firmware this program carries.\n"
    "Options start with \"-\" or \"/\":\n"
    "  -silent, -s   run without showing anything; the result is the exit code (and\n"
    "                \"result.txt\" when the settings ask for it)\n"
    "  -run          start the update at once\n"
    "  -run-close    start the update at once and end when it is finished\n"
    "  -retry        try again after a failed download\n"
    "  -check        only tell whether the camera needs the update (15 no, 16 yes)\n"
    "  -getver       report the camera's firmware version (bcdDevice)\n"
    "  -getfilever   report the version of the firmware this program carries\n"
    "The exit code is the run's result (0: updated). 43: updated, but \"result.txt\" or\n"
    "\"result.json\" could not be written (the reason is on standard error).\n"
    "The run log, \"result.txt\" and \"result.json\" are written beside the program; a copy\n"
    "installed in a system folder or a folder you cannot write writes them into\n"
    "$XDG_STATE_HOME/tarnwick (default ~/.local/state/tarnwick) and says so.\n"
    "Settings are read from \"setting.ini\" beside the program. With TARNWICK_SIM=<bench file>\n"
    "the program works on simulated cameras instead of the real ones.\n"
    "--help and --version are answered only as the sole argument.\n";

}  // namespace

int main(int argc, char** argv) {
  // Only as the sole argument: any other command line keeps the tool's own option rules.
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Same rule as --help: "--version" with other arguments goes to tarnwickMain.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("tarnwick %s\n", tarnwick::kVersion);
    return 0;
  }

  static int qtArgc = argc;  // Qt keeps a reference for the application's life
  // tarnwickMain receives two starters, one for the operator window with the parsed options and
  // one for the editor. argv is captured by value; qtArgc is static, so it needs no capture and
  // outlives main's frame.
  return app::tarnwickMain(
      argc, argv,
      [argv](const app::RunOptions& options) {
        return ui::runOperatorWindow(options, qtArgc, argv);
      },
      [argv] {
        // The editor is not started without a display: it gives a message on standard error and
        // exit code 1.
        if (!ui::displayAvailable()) {
          std::fprintf(stderr, "tarnwick: no display available; the editor needs one.\n");
          return 1;
        }
        // The same static count and argv go to the editor as to the window.
        return editor::ui::runEditor(qtArgc, argv);
      });
}
