// Files planted where the tool reads: a FIFO (or a folder) at "setting.ini", "logger.dat", a
// flash extension file, or at the fixed names of the library log in the temporary folder. The
// real tarnwick updates the camera of a simulated station as if the file were absent, says why in
// its log, and never waits on the FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/hostile/tool_process.h"
#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"

namespace hostile {
namespace {

struct PlantCase {
  const char* name;
  const char* settings;  // extra settings lines
  const char* plant;     // the file (relative to the tool's folder) made a FIFO
  const char* logNote;   // what the run log says about it ("" when nothing reaches it)
  const char* camera = "";  // the camera's flash part, in place of the built-in type 44
  bool passes = true;       // the update passes (else: it ends, with whatever result)
};

void PrintTo(const PlantCase& c, std::ostream* os) {
  *os << c.name;
}

class PlantedFifo : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantedFifo, TheRunIgnoresItAndUpdatesTheCamera) {
  const PlantCase& c = GetParam();
  testutil::TempDir dir;
  station::SimStationSpec spec;
  spec.cameras = station::simCamerasOnHubs(1);
  spec.settings += c.settings;
  std::string error;
  ASSERT_TRUE(station::makeSimStation(dir.path(), kBuiltTool, spec, &error)) << error;
  if (*c.camera != '\0') {  // another flash part in place of the built-in one
    std::string bench = readText(dir.file("bench.ini"));
    bench.replace(bench.find("flash = 44\n"), 11, c.camera);
    writeText(dir.file("bench.ini"), bench);
  }
  std::filesystem::create_directories(dir.file("tmp"));
  std::filesystem::create_directories(dir.file("extension"));
  const std::string fifo = dir.file(c.plant);
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0) << fifo;

  ProcessSpec run = silentToolRun(dir.path());
  run.env["TMPDIR"] = dir.file("tmp");
  Process tool(run);
  // A run that waited on the FIFO would never end; an update takes a few seconds.
  ASSERT_TRUE(tool.wait(std::chrono::seconds(60))) << "the run hangs on the planted " << c.plant;
  ASSERT_TRUE(tool.exited()) << "ended by signal " << tool.endSignal();
  if (c.passes) {
    EXPECT_EQ(tool.exitCode(), 0) << readText(run.errFile);
    EXPECT_EQ(readText(dir.file("result.txt")), "pass");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the planted FIFO is left as it was";
  const std::string log = readText(dir.file("RUVO_REDuvuva.log"));
  EXPECT_NE(log.find(c.logNote), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlantedFifo,
    ::testing::Values(
        // The Part's rule for an absent setting.ini applies: the defaults (OutputResult=1).
        PlantCase{"SettingIni", "", "setting.ini", "setting.ini is not a regular file"},
        PlantCase{"LoggerDat", "", "logger.dat", ""},
        // A flash part the built-in table does not know makes the library read the extension
        // files.
        PlantCase{"ExtensionFile", "", "extension/part.dat",
                  "extension/part.dat is not a regular file; skipped",
                  "flash_id = C2209F\nflash_size = 0x40000\n", false},
        // With LogToTemp the library log has a fixed name in the shared temporary folder.
        PlantCase{"LibraryLogInTemp", "LogToTemp=1\r\nLogLevel=127\r\n",
                  "tmp/8C1AE37E-58C1-4EAE-9A7D-4C6F5B05596B.log", ""},
        PlantCase{"TraceLogInTemp", "LogToTemp=1\r\nLogLevel=127\r\n", "tmp/TRACE.log", ""}),
    [](const ::testing::TestParamInfo<PlantCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostile
