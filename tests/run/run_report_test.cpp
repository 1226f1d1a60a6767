// The run report "result.json": its fields after simulated runs that pass, fail in each way that
// writes a result, or find no camera; when it is written; and how it replaces an older report.
#include "app/run_report.h"

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "camlib/chips/registers.h"
#include "run_fixture.h"
#include "worn_flash.h"

using namespace camlib;

namespace {

using nlohmann::json;
using testutil::firmware;
using testutil::kNewBcd;
using testutil::kOldBcd;

json readReport(const std::string& path) {
  const auto bytes = testutil::readFile(path);
  return json::parse(std::string(bytes.begin(), bytes.end()), nullptr, false);
}

std::vector<std::string> stageNames(const json& report) {
  std::vector<std::string> names;
  for (const json& s : report["stages"]) names.push_back(s["name"].get<std::string>());
  return names;
}

// Stages follow each other: each starts where the one before ended, none ends before it starts.
void expectOrderedStages(const json& report) {
  double at = 0;
  for (const json& s : report["stages"]) {
    EXPECT_GE(s["start_s"].get<double>(), at) << s;
    if (!s["end_s"].is_null()) {
      EXPECT_GE(s["end_s"].get<double>(), s["start_s"].get<double>()) << s;
      at = s["end_s"].get<double>();
    }
  }
}

class RunReportTest : public testutil::RunFixture {
 public:
  json report() const { return readReport(dir_.file("result.json")); }
  bool reportExists() const { return std::filesystem::exists(dir_.file("result.json")); }
  app::RunOptions silent() const {
    app::RunOptions o;
    o.silent = 1;
    return o;
  }
};

TEST_F(RunReportTest, ASuccessfulUpdateReportsBothIdentitiesAndItsStages) {
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  writeSettings("FailRetry=0\n");
  start(silent());
  ASSERT_EQ(runFor(600'000), 0) << pane();
  const json r = report();
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["schema"], 1);
  EXPECT_EQ(r["result"],
            json({{"code", 0}, {"name", "Success"}, {"word", "pass"}, {"passed", true}}));
  EXPECT_EQ(r["tool"]["name"], "tarnwick");
  EXPECT_EQ(r["package"]["entries"], 1);
  EXPECT_EQ(r["package"]["firmware"]["vid"], "1BCF");
  EXPECT_EQ(r["package"]["firmware"]["bcd"], "0200");
  EXPECT_EQ(r["package"]["firmware"]["chip_code"], 112);

  const json& before = r["camera_before"];
  EXPECT_EQ(before["vid"], "1BCF");
  EXPECT_EQ(before["pid"], "2C99");
  EXPECT_EQ(before["bcd"], "0102");
  EXPECT_EQ(before["sub_version"], "0000");
  EXPECT_EQ(before["chip_code"], 112);
  EXPECT_TRUE(before["chip_variant"].is_string()) << before;
  EXPECT_EQ(before["flash"]["type"], testutil::kFlashType);
  EXPECT_EQ(before["flash"]["size"], 256 * 1024);
  EXPECT_TRUE(before["flash"]["part"].is_string());
  EXPECT_EQ(before["hub"], "usb1");
  EXPECT_EQ(before["bus_path"], "1-1");
  EXPECT_EQ(before["port"], 1);

  // The camera came back on the same port with the package's firmware.
  const json& after = r["camera_after"];
  ASSERT_TRUE(after.is_object()) << r.dump(2);
  EXPECT_EQ(after["bus_path"], "1-1");
  EXPECT_EQ(after["bcd"], "0200");

  EXPECT_EQ(r["attempts"], 1);
  EXPECT_EQ(r["retries"], 0);
  EXPECT_EQ(stageNames(r),
            (std::vector<std::string>{"device check", "update request", "download", "reset"}));
  expectOrderedStages(r);
  EXPECT_TRUE(r["log_tail"].empty());
  EXPECT_GT(r["duration_s"].get<double>(), 0);
}

TEST_F(RunReportTest, NoCameraReportsDeviceNotFoundWithTheLastLines) {
  storeEntry(0, firmware(kNewBcd));
  writeSettings("ROMBURN=0\n");
  start(silent());
  ASSERT_EQ(runFor(60'000), 31);
  const json r = report();
  EXPECT_EQ(r["result"]["code"], 31);
  EXPECT_EQ(r["result"]["name"], "Device not found");
  EXPECT_EQ(r["result"]["passed"], false);
  EXPECT_TRUE(r["camera_before"].is_null());
  EXPECT_TRUE(r["camera_after"].is_null());
  EXPECT_EQ(r["attempts"], 0);
  ASSERT_FALSE(r["log_tail"].empty());
  // The last line as the log pane shows it (the device check's mark before the words).
  EXPECT_EQ(r["log_tail"].back(), "*Device not found") << r["log_tail"];
  EXPECT_EQ(stageNames(r), std::vector<std::string>{"device check"});
}

TEST_F(RunReportTest, ACameraLostDuringTheDownloadFailsAndIsGoneAfterwards) {
  storeEntry(0, firmware(kNewBcd));
  devsim::Faults faults;
  faults.unplugAt = 200;  // within the erase and write of the 64 KiB image
  addCamera(firmware(kOldBcd), faults);
  writeSettings("FailRetry=0\n");
  start(silent());
  ASSERT_EQ(runFor(600'000), 1) << pane();
  const json r = report();
  EXPECT_EQ(r["result"]["code"], 1);
  EXPECT_EQ(r["result"]["name"], "Download fail");
  EXPECT_EQ(r["camera_before"]["bcd"], "0102");
  EXPECT_TRUE(r["camera_after"].is_null()) << r.dump(2);
  EXPECT_EQ(r["attempts"], 1);
  const std::string tail = r["log_tail"].dump();
  EXPECT_NE(tail.find("Download Failed"), std::string::npos) << tail;
}

TEST_F(RunReportTest, SwitchedOffResultsWriteNoReport) {
  storeEntry(0, firmware(kNewBcd));
  // No camera would write "fail", but the result files are switched off.
  writeSettings("ROMBURN=0\nOutputResult=0\n");
  start(silent());
  EXPECT_EQ(runFor(60'000), 31);
  EXPECT_FALSE(reportExists());
}

TEST_F(RunReportTest, ARefusedRequestWritesNoReport) {
  // A request refused by the readiness checks (the camera streams) leaves the result files.
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd), {}, {{reg::kPreview, 0x10}});
  writeSettings("FailRetry=0\n");
  start(silent());
  EXPECT_EQ(runFor(600'000), 5) << pane();
  EXPECT_FALSE(reportExists());
  EXPECT_EQ(resultFile(), "");
}

class WornRunReportTest : public testutil::RunFixture {
 public:
  WornRunReportTest() : RunFixture(testutil::makeWornFlash) {}
};

TEST_F(WornRunReportTest, EveryAttemptOfAFailedUpdateIsCounted) {
  storeEntry(0, firmware(kNewBcd));
  addCamera(firmware(kOldBcd));
  writeSettings("FailRetry=1\nRetryTimes=2\n");
  app::RunOptions options;
  options.silent = 1;
  start(options);
  ASSERT_EQ(runFor(600'000), 1) << pane();
  const json r = readReport(dir_.file("result.json"));
  EXPECT_EQ(r["result"]["word"], "fail");
  EXPECT_EQ(r["attempts"], 3);
  EXPECT_EQ(r["retries"], 2);
  // The camera kept its old firmware and stayed on its port.
  EXPECT_EQ(r["camera_after"]["bus_path"], "1-1");
  const std::vector<std::string> names = stageNames(r);
  EXPECT_EQ(std::count(names.begin(), names.end(), "download"), 3);
  EXPECT_EQ(std::count(names.begin(), names.end(), "retry wait"), 2);
  expectOrderedStages(r);
  EXPECT_LE(r["log_tail"].size(), app::RunRecorder::kTailLines);
  EXPECT_NE(r["log_tail"].dump().find("Download fail, stop retry."), std::string::npos);
}

TEST(RunReportFile, ReplacesTheOldReportAndALinkWithoutFollowingIt) {
  testutil::TempDir dir;
  const std::string target = dir.file("elsewhere.txt");
  testutil::writeFile(target, testutil::bytesOf("keep me"));
  const std::string path = dir.file("result.json");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  app::RunOptions options;
  options.writeResultFile = 1;
  app::RunReport report;
  report.result = 31;
  report.word = "fail";
  ASSERT_TRUE(app::WriteRunReport(options, report, path));
  EXPECT_EQ(testutil::readFile(target), testutil::bytesOf("keep me"));
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readReport(path)["result"]["code"], 31);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing but the two files is left in the folder (no temporary file).
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2u);

  // A text from a device that is not UTF-8 does not cost the report.
  report.before = app::CameraReport{};
  report.before->product = "bad \xff byte";
  ASSERT_TRUE(app::WriteRunReport(options, report, path));
  EXPECT_TRUE(readReport(path)["camera_before"]["product"].is_string());
}

}  // namespace
