// A work folder with a tarnwick that carries a chip-112 firmware (the one the umockdev tests
// use, so that their recordings replay here), its settings and a bench file whose camera runs an
// older firmware; and the built programs run in it with the environment a test gives.
#pragma once

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tracetest {

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

class ToolWorkspace {
 public:
  // Builds the workspace; false with a test failure when it cannot.
  bool make();
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string readText(const std::string& name) const;

  // Runs `program` (a path) with the arguments in the folder, with `environment` ("A=B" each)
  // added to a clean one; waits for it.
  ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& environment) const;
  ProgramRun tarnwick(const std::vector<std::string>& environment) const {
    return run(file("tarnwick"), {"-silent"}, environment);
  }
  // The camera's flash file.
  std::vector<uint8_t> flash() const { return testutil::readFile(file("camera-flash.bin")); }
  const std::vector<uint8_t>& image() const { return image_; }

 private:
  testutil::TempDir dir_;
  std::vector<uint8_t> image_;
};

extern const std::string kBuiltTool;
extern const std::string kBuiltProbe;

}  // namespace tracetest
