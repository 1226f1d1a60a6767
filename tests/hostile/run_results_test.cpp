// Where a run's result goes and what a reader finds there: an earlier run's result is never read
// as this run's, a result that cannot be written is said on standard error and in the exit code,
// and an installed copy writes into the user's state folder. The real tarnwick, on a simulated
// station.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/output_folder.h"
#include "app/result.h"
#include "tests/hostile/tool_process.h"
#include "tests/support/temp_dir.h"
#include "tools/station/sim_station.h"

namespace hostile {
namespace {

class RunResults : public ::testing::Test {
 protected:
  // A station whose camera fails its download when `fails` (its flash refuses every erase).
  void makeStation(bool fails) {
    station::SimStationSpec spec;
    spec.cameras = {{"1-1", 1, fails ? "write_protect = 1\n" : ""}};
    std::string error;
    ASSERT_TRUE(station::makeSimStation(dir_.path(), kBuiltTool, spec, &error)) << error;
  }
  ProcessSpec silentRun() const { return silentToolRun(dir_.path()); }
  // Plants the results of an earlier run that passed.
  void plantEarlierPass(const std::string& folder) const {
    writeText(folder + "/result.txt", "pass");
    writeText(folder + "/result.json", R"({"result": {"code": 0, "word": "pass", "passed": true}})");
  }

  testutil::TempDir dir_;
};

// After an earlier run that passed: a run that fails says "fail", and a run that ends before its
// outcome is known (killed in the middle of its download) leaves no result at all, so no "pass"
// is ever read as its outcome.
TEST_F(RunResults, AnEarlierPassIsNeverReadAsThisRunsOutcome) {
  makeStation(/*fails=*/true);
  plantEarlierPass(dir_.path());
  Process failing(silentRun());
  ASSERT_TRUE(failing.wait(std::chrono::seconds(120)));
  EXPECT_EQ(failing.exitCode(), app::result::kDownloadFail);
  EXPECT_EQ(readText(dir_.file("result.txt")), "fail");
  const auto report = nlohmann::json::parse(readText(dir_.file("result.json")), nullptr, false);
  EXPECT_EQ(report["result"]["passed"], false);

  // Now a camera that takes its update, slowly (every transfer takes 2 ms): killed while its flash
  // is written.
  std::string bench = readText(dir_.file("bench.ini"));
  bench.replace(bench.find("write_protect = 1"), 17, "fault.latency_us = 2000");
  writeText(dir_.file("bench.ini"), bench);
  std::filesystem::remove(dir_.file("RUVO_REDuvuva.log"));
  plantEarlierPass(dir_.path());
  Process killed(silentToolRun(dir_.path(), RunClock::kReal));
  ASSERT_TRUE(eventually(
      [&] {
        return readText(dir_.file("RUVO_REDuvuva.log")).find("Start download progress.") !=
               std::string::npos;
      },
      std::chrono::seconds(60)));
  killed.signal(SIGKILL);
  ASSERT_TRUE(killed.wait(std::chrono::seconds(10)));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("result.txt")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("result.json")));
}

// A disk that takes no more bytes (a file size limit makes every write beyond 2 bytes fail, as a
// full disk does): the camera is updated, and the run says that its result could not be written,
// on standard error and with exit code 43 instead of 0.
TEST_F(RunResults, AResultThatCannotBeWrittenIsSaidAndEndsWithItsOwnCode) {
  makeStation(/*fails=*/false);
  plantEarlierPass(dir_.path());
  // The flash file at its full size (256 KiB), so that the simulated camera never grows it.
  std::string flash = readText(dir_.file("cam1.bin"));
  flash.resize(256 * 1024, '\xFF');
  writeText(dir_.file("cam1.bin"), flash);
  ProcessSpec run = silentRun();
  run.fileSizeLimit = 2;
  run.stderrPipe = true;
  Process tool(run);
  ASSERT_TRUE(tool.wait(std::chrono::seconds(120)));
  EXPECT_EQ(tool.exitCode(), app::exit_code::kResultNotWritten);
  const std::string err = tool.takeErr();
  EXPECT_NE(err.find("cannot write the result file " + dir_.file("result.txt")), std::string::npos)
      << err;
  EXPECT_NE(err.find("cannot write the result file " + dir_.file("result.json")),
            std::string::npos)
      << err;
  // Nothing of the earlier run's "pass" is left.
  EXPECT_NE(readText(dir_.file("result.txt")), "pass");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("result.json")));
  // The camera did get its firmware: a check now finds nothing to do.
  ProcessSpec check = silentRun();
  check.args = {"-silent", "-check"};
  Process checking(check);
  ASSERT_TRUE(checking.wait(std::chrono::seconds(60)));
  EXPECT_EQ(checking.exitCode(), app::result::kNoNeedToUpdate);
}

// Installed: the tool's folder is not the user's to write. The run log and the results go to the
// state folder (made owner-only), the tool says so once, and its folder is left as it was.
// A packed copy in the user's own folder keeps writing beside itself, and says nothing.
TEST_F(RunResults, AnInstalledCopyWritesIntoTheStateFolderAndAPackedCopyBesideItself) {
  makeStation(/*fails=*/false);
  const std::string home = dir_.file("home");
  std::filesystem::create_directories(home);
  const std::string runtime = dir_.file("runtime");
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 01777);
  ProcessSpec run = silentRun();
  run.outFile = runtime + "/out.txt";
  run.errFile = runtime + "/err.txt";
  run.env["XDG_RUNTIME_DIR"] = runtime;
  run.env["HOME"] = home;
  run.env["XDG_STATE_HOME"] = "";
  // The user cannot write the tool's folder: as root the run is the user nobody, otherwise the
  // folder is made read-only.
  const bool root = ::geteuid() == 0;
  if (root) {
    run.asNobody = true;
    ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(dir_.file("cam1.bin").c_str(), 0666);
  }
  const auto before = snapshot(dir_.path());
  if (!root) ::chmod(dir_.path().c_str(), 0555);
  Process installed(run);
  ASSERT_TRUE(installed.wait(std::chrono::seconds(120)));
  if (!root) ::chmod(dir_.path().c_str(), 0755);
  EXPECT_EQ(installed.exitCode(), 0) << readText(run.errFile);
  const std::string state = home + "/.local/state/tarnwick";
  EXPECT_EQ(readText(run.errFile),
            "tarnwick: this copy is installed in " + dir_.path() +
                "; its run log, result.txt and result.json are in " + state + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(state.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(readText(state + "/result.txt"), "pass");
  EXPECT_TRUE(std::filesystem::exists(state + "/result.json"));
  EXPECT_NE(readText(state + "/RUVO_REDuvuva.log").find("Download Success"), std::string::npos);
  // The test's own folders and the simulated camera's flash are not the tool's outputs.
  auto withoutTestFiles = [](std::map<std::string, std::string> files) {
    std::erase_if(files, [](const auto& f) {
      return f.first.rfind("home", 0) == 0 || f.first.rfind("runtime", 0) == 0 ||
             f.first == "cam1.bin";
    });
    return files;
  };
  EXPECT_EQ(withoutTestFiles(snapshot(dir_.path())), withoutTestFiles(before))
      << "nothing is written beside an installed copy";

  // The same copy in a folder of its user's: beside itself, without a word on standard error.
  ProcessSpec packed = silentRun();
  packed.env["HOME"] = home;
  Process own(packed);
  ASSERT_TRUE(own.wait(std::chrono::seconds(120)));
  EXPECT_EQ(own.exitCode(), app::result::kNoNeedToUpdate);  // updated by the installed run
  EXPECT_EQ(readText(packed.errFile), "");
  EXPECT_NE(readText(dir_.file("RUVO_REDuvuva.log")).find("No need to update"), std::string::npos);
  // An update request that ends without a download writes no result, and an earlier one is gone.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("result.txt")));
}

TEST(OutputFolder, SystemFoldersAndTheStateFolder) {
  struct Case {
    const char* folder;
    bool system;
  };
  for (const Case& c : {Case{"/usr/bin", true}, Case{"/usr/local/bin", true}, Case{"/bin", true},
                        Case{"/sbin", true}, Case{"/usr", true}, Case{"/usrx/bin", false},
                        Case{"/home/station/tools", false}, Case{"/opt/tarnwick", false}}) {
    EXPECT_EQ(app::isSystemFolder(c.folder), c.system) << c.folder;
  }
  const char* savedState = std::getenv("XDG_STATE_HOME");
  const std::string keptState = savedState ? savedState : "";
  const char* savedHome = std::getenv("HOME");
  const std::string keptHome = savedHome ? savedHome : "";
  ::setenv("HOME", "/home/op", 1);
  ::setenv("XDG_STATE_HOME", "/var/state/op", 1);
  EXPECT_EQ(app::userStateFolder(), "/var/state/op/tarnwick");
  ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored, as XDG says
  EXPECT_EQ(app::userStateFolder(), "/home/op/.local/state/tarnwick");
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(app::userStateFolder(), "/home/op/.local/state/tarnwick");
  if (savedState) ::setenv("XDG_STATE_HOME", keptState.c_str(), 1);
  if (savedHome) ::setenv("HOME", keptHome.c_str(), 1);

  // A state folder that is a link planted by someone else is not used.
  testutil::TempDir dir;
  std::filesystem::create_directories(dir.file("elsewhere"));
  std::filesystem::create_directories(dir.file("state"));
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("state/tarnwick"));
  ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
  const app::OutputFolder out = app::chooseOutputFolder("/usr/bin");
  EXPECT_TRUE(out.installed);
  EXPECT_EQ(out.path, "");
  EXPECT_NE(out.error.find("not a folder of this user's"), std::string::npos) << out.error;
  if (savedState)
    ::setenv("XDG_STATE_HOME", keptState.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace hostile
