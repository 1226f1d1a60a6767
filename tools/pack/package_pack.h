// tarnwick-pack: builds and inspects packages from scripts.
//
//   tarnwick-pack OUT --from EXE [--entry K=FILE]... [--targets VIDPID[,VIDPID]...]
//                 [--title TEXT] [--settings FILE]
//   tarnwick-pack --list EXE
//   tarnwick-pack --verify EXE
//   tarnwick-pack --dump-resource EXE TYPE ID OUT
//
// Exit status: 0 success, 1 a failed operation or a digest mismatch, 2 a usage error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace app {

int runPackCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace app
