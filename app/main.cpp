// The tarnwick executable.
#include "app/tarnwick_main.h"

int main(int argc, char** argv) {
  return app::tarnwickMain(argc, argv);
}
