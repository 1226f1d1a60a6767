// The update history's database: rows opened before a write and closed with the outcome, rows of
// a process that was cut off, many processes writing at once, a lock held too long and a
// damaged file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "history/history_db.h"
#include "history/state_dir.h"
#include "tests/support/temp_dir.h"
#include "tools/history/history_cli.h"

namespace {

using history::HistoryDb;

// Builds an attempt whose tool, camera, chip, versions and 64-character digest are fixed. Only the
// position and the optional serial vary, so rows are told apart by those two.
history::Attempt attemptAt(const std::string& position, const std::string& serial = "") {
  history::Attempt a;
  a.tool = "tarnwick";
  a.camera = "1BCF:2C99";
  a.serial = serial;
  a.position = position;
  a.chip = "112s";
  a.oldVersion = "0102";
  a.newVersion = "0200";
  a.imageSha256 = std::string(64, 'a');
  return a;
}

// SetUp installs clock_ as the base clock, so the times recorded by begin and finish and the
// database's waits follow the virtual clock. TearDown removes it so that no test outlives its
// clock.
class HistoryDbTest : public ::testing::Test {
 protected:
  void SetUp() override { base::setClock(&clock_); }
  void TearDown() override { base::setClock(nullptr); }

  // Opens path_ with warnings collected into warnings_ for the checks, and busyMs as the wait
  // budget for a lock.
  std::unique_ptr<HistoryDb> open(uint32_t busyMs = HistoryDb::kDefaultBusyMs) {
    return HistoryDb::open(path_, [this](const std::string& w) { warnings_.push_back(w); },
                           false, busyMs);
  }
  std::string warningsText() const {
    std::string all;
    for (const std::string& w : warnings_) all += w + "\n";
    return all;
  }

  base::VirtualClock clock_;
  testutil::TempDir dir_;
  // Nothing exists at this path at the start; open makes the state/tarnwick folders (mode 0700)
  // and the file (mode 0600).
  std::string path_ = dir_.file("state/tarnwick/history.sqlite");
  std::vector<std::string> warnings_;
};

TEST_F(HistoryDbTest, RowsAreOpenedBeforeTheWriteAndClosedWithTheOutcome) {
  auto db = open();
  ASSERT_TRUE(db->usable()) << warningsText();
  // Owner-only folder and file.
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.file("state/tarnwick").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // begin returns the new row's id, or nothing when the row cannot be written.
  const std::optional<int64_t> passed = db->begin(attemptAt("1-1:1"));
  ASSERT_TRUE(passed);
  // Open, by this living process: running.
  std::optional<history::Entry> open = db->latestFor("", "1-1:1", "");
  ASSERT_TRUE(open);
  EXPECT_EQ(open->outcome(), history::kOutcomeRunning);
  EXPECT_FALSE(open->endedUs);
  // Advancing the virtual clock by 8000 ms makes the recorded duration exactly 8,000,000
  // microseconds, as checked below.
  clock_.sleepMs(8000);
  ASSERT_TRUE(db->finish(*passed, 0, history::kOutcomePass, "Success"));

  const std::optional<int64_t> failed = db->begin(attemptAt("1-1:2", "SN-7"));
  ASSERT_TRUE(failed);
  ASSERT_TRUE(db->finish(*failed, 1, history::kOutcomeFail, "Download fail"));

  // An empty filter lists every row.
  const std::vector<history::Entry> all = db->list({});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].attempt.position, "1-1:2");  // newest first
  EXPECT_EQ(all[0].outcome(), "fail");
  EXPECT_EQ(all[0].outcomeCode, 1);
  EXPECT_EQ(all[1].outcome(), "pass");
  EXPECT_EQ(*all[1].endedUs - all[1].startedUs, 8000000);
  EXPECT_EQ(all[1].attempt.imageSha256, std::string(64, 'a'));

  // A camera is found again by its position or by its serial, never on another platform.
  EXPECT_EQ(db->latestFor("", "9-9:9", "SN-7")->id, *failed);
  EXPECT_FALSE(db->latestFor("sim:/bench.ini", "1-1:1", ""));
  EXPECT_TRUE(warnings_.empty()) << warningsText();
}

TEST_F(HistoryDbTest, ARowWhoseProcessWasCutOffIsInterrupted) {
  { auto db = open(); }
  const pid_t child = ::fork();
  if (child == 0) {
    // The fork copied the virtual clock pointer; the child drops it and runs on real time.
    base::setClock(nullptr);
    auto db = HistoryDb::open(path_, {});
    // The process dies between the opening of its row and its end.
    ::_exit(db->begin(attemptAt("1-2:3")) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  auto db = open();
  const std::optional<history::Entry> last = db->latestFor("", "1-2:3", "");
  ASSERT_TRUE(last);
  // outcome() is derived. An open row whose process still lives is running, and one whose process
  // is gone is interrupted; the child exited with its row still open.
  EXPECT_EQ(last->outcome(), history::kOutcomeInterrupted);
  EXPECT_EQ(last->processId, child);
  history::Filter f;
  f.outcome = history::kOutcomeInterrupted;
  // Filtering uses the derived outcome, so the row is listed as interrupted and never as pass.
  EXPECT_EQ(db->list(f).size(), 1u);
  f.outcome = history::kOutcomePass;
  EXPECT_TRUE(db->list(f).empty());
}

TEST_F(HistoryDbTest, EightProcessesWritingAtOnceLoseNoRow) {
  { auto db = open(); }
  // Eight processes each begin and finish 40 rows, so all 320 rows must survive the contention.
  constexpr int kProcesses = 8;
  constexpr int kRowsEach = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child == 0) {
      base::setClock(nullptr);  // real waits between processes
      auto db = HistoryDb::open(path_, [](const std::string& w) { std::fprintf(stderr, "%s\n", w.c_str()); });
      int written = 0;
      for (int i = 0; i < kRowsEach; ++i) {
        const std::optional<int64_t> id = db->begin(attemptAt("1-" + std::to_string(p) + ":1"));
        // A row counts only if both begin and finish succeed; any loss makes the child exit with
        // 1.
        if (id && db->finish(*id, 0, history::kOutcomePass, "Success")) ++written;
      }
      ::_exit(written == kRowsEach ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto db = open();
  const std::vector<history::Entry> all = db->list({});
  EXPECT_EQ(all.size(), static_cast<size_t>(kProcesses * kRowsEach));
  for (int p = 0; p < kProcesses; ++p) {
    history::Filter f;
    // The filter's camera field is given the position, so each process's 40 rows are found by its
    // own port.
    f.camera = "1-" + std::to_string(p) + ":1";
    f.outcome = history::kOutcomePass;
    EXPECT_EQ(db->list(f).size(), static_cast<size_t>(kRowsEach)) << f.camera;
  }
}

// A station's first run: its cameras' tools open a history that does not exist yet, all at once.
// The race (one process turning the new file into WAL mode while another opens it) is short, so
// the case runs it many times, each on a new file.
TEST_F(HistoryDbTest, ProcessesOpeningANewHistoryAtOnceAllRecord) {
  // 100 rounds of 8 processes make 800 openings. Each round uses a fresh folder, so the file is
  // new every time.
  constexpr int kRounds = 100;
  constexpr int kProcesses = 8;
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::string path = dir_.file("round-" + std::to_string(round) + "/history.sqlite");
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t child = ::fork();
      if (child == 0) {
        base::setClock(nullptr);
        auto db = HistoryDb::open(path, [](const std::string& w) { std::fprintf(stderr, "%s\n", w.c_str()); });
        const std::optional<int64_t> id = db->begin(attemptAt("1-" + std::to_string(p) + ":1"));
        ::_exit(id && db->finish(*id, 0, history::kOutcomePass, "Success") ? 0 : 1);
      }
      children.push_back(child);
    }
    for (pid_t child : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // Failures are counted rather than asserted, so the message gives the total out of 800.
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
  }
  EXPECT_EQ(failed, 0) << "processes that could not record, of " << kRounds * kProcesses;
}

TEST_F(HistoryDbTest, ALockHeldTooLongIsReportedAndTheWriterGoesOn) {
  // The budget is real time (the holder is another process); a short one keeps the case short.
  auto db = open(/*busyMs=*/100);
  ASSERT_TRUE(db->usable());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // A second connection holding an exclusive transaction blocks every write by db until it
  // commits.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  const auto before = std::chrono::steady_clock::now();
  // begin gives up after its budget, returns nothing and warns instead of failing the caller.
  EXPECT_FALSE(db->begin(attemptAt("1-1:1")));
  // It waited its busy time, then gave up.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  EXPECT_NE(warningsText().find("cannot record the attempt"), std::string::npos) << warningsText();

  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // Once the lock is gone, the same db object records again; a failed begin does not leave it
  // unusable.
  EXPECT_TRUE(db->begin(attemptAt("1-1:1")));
}

TEST_F(HistoryDbTest, ALockAnotherProcessHoldsBrieflyIsWaitedForOnAVirtualClock) {
  auto db = open();
  ASSERT_TRUE(db->usable());
  // The pipe tells the parent when the holder has its exclusive lock, so the begin below surely
  // meets the lock.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    base::setClock(nullptr);
    sqlite3* other = nullptr;
    if (sqlite3_open(path_.c_str(), &other) != SQLITE_OK ||
        sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
      ::_exit(1);
    const char held = 1;
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    ::usleep(50 * 1000);  // real time: this process is not on the test's clock
    ::_exit(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 1);
  }
  char held = 0;
  // Blocks until the holder has written its byte.
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  // The virtual clock's waits pass at once; the holder needs 50 ms of real time, and gets it.
  EXPECT_TRUE(db->begin(attemptAt("1-1:1"))) << warningsText();
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

// A damaged file is moved aside and a new history starts; the damage may show at the opening
// (not a database at all) or only at the first write (a damaged table page).
TEST_F(HistoryDbTest, ADamagedFileIsMovedAsideAndANewOneStarted) {
  struct Case {
    const char* name;
    bool damageTablePage;
  };
  for (const Case& c : {Case{"not a database", false}, Case{"damaged table page", true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts with no state folder and no warnings, so exactly one moved-aside file is
    // expected.
    std::filesystem::remove_all(dir_.file("state"));
    warnings_.clear();
    std::string error;
    // The folder is made first so the damaged file can be put in place before any open.
    ASSERT_TRUE(history::makePrivateDirectories(dir_.file("state/tarnwick"), &error)) << error;
    if (c.damageTablePage) {
      {
        auto db = open();
        // 200 rows make the table span several pages.
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(db->begin(attemptAt("1-1:1")));
      }
      sqlite3* raw = nullptr;  // the rows into the main file, then no journal left
      ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
      // Leaving WAL mode copies the rows into the main file, so the overwrite below reaches them.
      ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);
      std::vector<uint8_t> bytes = testutil::readFile(path_);
      // The file must be longer than three 4096-byte pages, so there are table pages after the
      // first one to damage.
      ASSERT_GT(bytes.size(), 4096u * 3);
      // The first 4096 bytes are kept, so the file still opens as a database and the damage shows
      // only when a table page is used.
      for (size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
      testutil::writeFile(path_, bytes);
    } else {
      // 3000 bytes of 'x' carry no database header, so the damage shows at the opening.
      testutil::writeFile(path_, testutil::bytesOf(std::string(3000, 'x')));
    }

    auto db = open();
    const std::optional<int64_t> id = db->begin(attemptAt("1-1:4"));
    // The write must succeed on the fresh file that replaced the damaged one.
    ASSERT_TRUE(id) << warningsText();
    EXPECT_TRUE(db->finish(*id, 0, history::kOutcomePass, "Success"));
    const std::vector<history::Entry> all = db->list({});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].attempt.position, "1-1:4");
    EXPECT_NE(warningsText().find("moved aside"), std::string::npos) << warningsText();

    int aside = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir_.file("state/tarnwick"))) {
      if (f.path().filename().string().find("history.sqlite.damaged-") == 0) ++aside;
    }
    // The damaged file is kept under the prefix history.sqlite.damaged- rather than deleted.
    EXPECT_EQ(aside, 1);
  }
}

TEST_F(HistoryDbTest, AHistoryThatCannotBeMadeIsReportedNotThrown) {
  // A plain file named state blocks the making of state/tarnwick.
  testutil::writeFile(dir_.file("state"), testutil::bytesOf("a file where the folder goes"));
  // open still returns an object, and every call on it then reports failure or returns nothing
  // instead of throwing.
  auto db = open();
  EXPECT_FALSE(db->usable());
  EXPECT_FALSE(db->begin(attemptAt("1-1:1")));
  EXPECT_FALSE(db->finish(1, 0, history::kOutcomePass, "Success"));
  EXPECT_TRUE(db->list({}).empty());
  EXPECT_NE(warningsText().find("cannot make its folder"), std::string::npos) << warningsText();
}

// parseTime returns microseconds since the epoch, or nothing. The cases give seconds, which the
// check scales by 1000000.
TEST(HistoryTime, ParsesTheFormsTheFiltersTakeAndRefusesOthers) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  // A date alone is midnight UTC. The date with 02:10:04 is 7804 seconds later (2×3600 + 10×60 +
  // 4), with or without Z, and a bare number is read as epoch seconds. A bad month, missing
  // seconds, trailing text and an empty string are refused.
  const Case cases[] = {
      {"2026-12-13", 1797120000},
      {"2026-12-13T02:10:04", 1797127804},
      {"2026-12-13T02:10:04Z", 1797127804},
      {"2026-12-13T02:10:04.512Z", std::nullopt},  // checked below with its milliseconds
      {"1797127804", 1797127804},
      {"2026-13-01", std::nullopt},
      {"2026-12-13T02:10", std::nullopt},
      {"2026-12-13 junk", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<int64_t> t = history::parseTime(c.text);
    if (std::string(c.text) == "2026-12-13T02:10:04.512Z") {
      ASSERT_TRUE(t);
      // The .512 fraction adds 512000 microseconds, and utcText writes the same text back.
      EXPECT_EQ(*t, 1797127804LL * 1000000 + 512000);
      EXPECT_EQ(history::utcText(*t), c.text);
    } else if (c.seconds) {
      EXPECT_EQ(t, *c.seconds * 1000000);
    } else {
      EXPECT_FALSE(t);
    }
  }
}

TEST(HistoryExport, JsonAndCsvCarryEveryFieldAndQuoteWhatNeedsIt) {
  history::Entry e;
  e.id = 7;
  // The serial holds a comma and quotes, so its CSV field must be quoted.
  e.attempt = attemptAt("1-3:2", "SN,\"42\"");
  e.attempt.backup = "/state/backups/x.bin";
  e.startedUs = 1797127804LL * 1000000;
  // The row ends 9,000,000 microseconds after it starts, so ended reads nine seconds after
  // started.
  e.endedUs = e.startedUs + 9000000;
  e.storedOutcome = history::kOutcomeFail;
  e.outcomeCode = 1;
  e.outcomeText = "Download fail";

  const nlohmann::json j = nlohmann::json::parse(history_tool::jsonLine(e));
  EXPECT_EQ(j["camera"], "1BCF:2C99");
  EXPECT_EQ(j["position"], "1-3:2");
  EXPECT_EQ(j["old_version"], "0102");
  EXPECT_EQ(j["new_version"], "0200");
  EXPECT_EQ(j["outcome"], "fail");
  EXPECT_EQ(j["started"], "2026-12-13T02:10:04.000Z");
  EXPECT_EQ(j["ended"], "2026-12-13T02:10:13.000Z");
  EXPECT_EQ(j["backup"], "/state/backups/x.bin");
  EXPECT_EQ(j["serial"], "SN,\"42\"");

  const std::string csv = history_tool::csvLine(e);
  // In CSV the serial is wrapped in quotes with each inner quote doubled; the empty field after
  // the position is one that attemptAt leaves unset.
  EXPECT_EQ(csv.rfind("7,tarnwick,1BCF:2C99,\"SN,\"\"42\"\"\",1-3:2,,112s,0102,0200,", 0), 0u) << csv;
  // Each CSV line ends with CR LF.
  EXPECT_NE(csv.find(",fail,1,Download fail,2026-12-13T02:10:04.000Z,2026-12-13T02:10:13.000Z,"
                     "/state/backups/x.bin\r\n"),
            std::string::npos)
      << csv;

  // An open row has no end: null in JSON, empty in CSV.
  e.endedUs.reset();
  // With no end and process id 0, outcome() reports interrupted even though the stored outcome is
  // fail.
  e.processId = 0;
  const nlohmann::json open = nlohmann::json::parse(history_tool::jsonLine(e));
  EXPECT_TRUE(open["ended"].is_null());
  EXPECT_EQ(open["outcome"], "interrupted");
}

}  // namespace
