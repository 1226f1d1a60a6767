/*
 * Keeps the update history in one SQLite table and converts times to and from UTC text.
 * HistoryDb::open makes the folder and the file owner-only, switches the file to WAL and creates
 * the schema inside one immediate transaction. begin inserts an open row stamped with the process
 * id and boot id, and finish fills in its end time and outcome. latestFor and list read rows back
 * through readEntry, whose indexes follow kColumns. A file SQLite reports as corrupt or not a
 * database is renamed aside under a lock file and a new one is opened, either at open or when an
 * insert first finds it damaged.
 */
#include "history/history_db.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "base/clock.h"
#include "history/state_dir.h"

namespace history {

namespace {

// Written to user_version on every writable open, inside the schema transaction.
constexpr int kSchemaVersion = 1;
// Real time given to the holder of a lock at every busy try (see onBusy).
constexpr useconds_t kRealYieldUs = 1000;

// Every statement uses IF NOT EXISTS, so running the whole text on each writable open leaves an
// existing file unchanged; the two indexes serve latestFor's lookups by position or serial, newest
// id first.
constexpr char kSchema[] =
    "CREATE TABLE IF NOT EXISTS updates ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " tool TEXT NOT NULL, platform TEXT NOT NULL, process_id INTEGER, boot_id TEXT,"
    " camera TEXT NOT NULL, serial TEXT NOT NULL, position TEXT NOT NULL, chip TEXT NOT NULL,"
    " old_version TEXT NOT NULL, new_version TEXT NOT NULL, image_sha256 TEXT NOT NULL,"
    " backup TEXT NOT NULL,"
    " started_us INTEGER NOT NULL, ended_us INTEGER, outcome TEXT, outcome_code INTEGER,"
    " outcome_text TEXT);"
    "CREATE INDEX IF NOT EXISTS updates_position ON updates(platform, position, id);"
    "CREATE INDEX IF NOT EXISTS updates_serial ON updates(platform, serial, id);";

// readEntry reads these by position, from 0 for id to 17 for outcome_text, so a column added here
// must be added there at the same index.
constexpr char kColumns[] =
    "id, tool, platform, process_id, boot_id, camera, serial, position, chip, old_version,"
    " new_version, image_sha256, backup, started_us, ended_us, outcome, outcome_code,"
    " outcome_text";

// Extended result codes are switched on in openConnection, so the low byte is masked off to get
// the primary code; an extended corrupt code still counts as damaged.
bool damaged(int rc) {
  const int primary = rc & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// One prepared statement, finalised on every path.
class Statement {
 public:
  // The prepare result is kept instead of thrown, and every caller checks prepared() before
  // binding; a failed prepare leaves stmt_ null, which sqlite3_finalize accepts.
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  int prepared() const { return rc_; }
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may point into a temporary that is
  // gone before step runs.
  void bind(int i, std::string_view text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  int step() { return sqlite3_step(stmt_); }
  // A NULL column reads as an empty string, so absent text cannot be told from "".
  std::string text(int i) const {
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
  }
  // Unlike text, NULL stays distinct here; that is how endedUs and outcomeCode mark an open row.
  std::optional<int64_t> number(int i) const {
    if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt_, i);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

// A NULL id, process id or start time reads as 0.
Entry readEntry(const Statement& s) {
  Entry e;
  e.id = s.number(0).value_or(0);
  e.attempt.tool = s.text(1);
  e.attempt.platform = s.text(2);
  e.processId = s.number(3).value_or(0);
  e.bootId = s.text(4);
  e.attempt.camera = s.text(5);
  e.attempt.serial = s.text(6);
  e.attempt.position = s.text(7);
  e.attempt.chip = s.text(8);
  e.attempt.oldVersion = s.text(9);
  e.attempt.newVersion = s.text(10);
  e.attempt.imageSha256 = s.text(11);
  e.attempt.backup = s.text(12);
  e.startedUs = s.number(13).value_or(0);
  e.endedUs = s.number(14);
  e.storedOutcome = s.text(15);
  e.outcomeCode = s.number(16);
  e.outcomeText = s.text(17);
  return e;
}

// Runs statements that answer no rows.
int execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

}  // namespace

// A row with an end returns its stored word. An open row is "running" only when it was opened in
// this boot and its process id still exists: kill with signal 0 sends nothing, and EPERM means the
// process exists but belongs to another user. An open row from another boot, or with no boot id,
// is "interrupted" even if its process id has since been reused.
std::string Entry::outcome() const {
  if (endedUs) return storedOutcome;
  const bool sameBoot = !bootId.empty() && bootId == currentBootId();
  if (sameBoot && processId > 0 && (::kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM))
    return kOutcomeRunning;
  return kOutcomeInterrupted;
}

std::string currentBootId() {
  // Read once per process; when the file cannot be read the id is empty, and every open row then
  // reads as interrupted.
  static const std::string id = [] {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string line;
    std::getline(in, line);
    return line;
  }();
  return id;
}

// Example: 5512000 µs gives 5 seconds and (5512000 / 1000) % 1000 = 512 ms, so
// "1970-01-01T00:00:05.512Z".
std::string utcText(int64_t wallUs) {
  const auto seconds = static_cast<std::time_t>(wallUs / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>((wallUs / 1000) % 1000));
  return text;
}

std::optional<int64_t> parseTime(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Up to twelve digits only, read as seconds: "1700000000" gives 1700000000000000 µs. A date
  // written without dashes, "20261213", is also taken as seconds.
  if (text.find_first_not_of("0123456789") == std::string_view::npos && text.size() <= 12)
    return std::stoll(std::string(text)) * 1000000;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
  char tail[8] = {};
  const std::string s(text);
  // n counts the fields filled: 3 for a bare date, 6 with a time, 7 with milliseconds; %7s takes
  // anything that follows the milliseconds.
  const int n = std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%7s", &year, &month, &day,
                            &hour, &minute, &second, &milli, tail);
  // 4 or 5 fields means a time cut short, which is refused.
  if (n < 3 || (n > 3 && n < 6)) return std::nullopt;
  // What follows the fields that were read may only be "Z".
  char check[64];
  // Printing the fields back and comparing refuses what sscanf tolerated: "2026-1-5" reprints as
  // "2026-01-05" and no longer matches.
  if (n == 3) {
    std::snprintf(check, sizeof check, "%04d-%02d-%02d", year, month, day);
    if (s != check) return std::nullopt;
  } else {
    std::snprintf(check, sizeof check, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour,
                  minute, second);
    // rest is what follows the seconds; exactly three characters must follow a dot, so ".5Z"
    // (three characters in all) is refused.
    const std::string rest = s.substr(std::min(s.size(), std::strlen(check)));
    if (s.compare(0, std::strlen(check), check) != 0) return std::nullopt;
    if (!(rest.empty() || rest == "Z" || (rest.size() >= 4 && rest[0] == '.' &&
                                          (rest.size() == 4 || rest.substr(4) == "Z"))))
      return std::nullopt;
  }
  // A second of 60 admits a leap second, which timegm carries into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the local zone is; milliseconds are added only when
  // the seventh field was read.
  return static_cast<int64_t>(timegm(&tm)) * 1000000 + (n >= 7 ? milli * 1000 : 0);
}

HistoryDb::HistoryDb(std::string path, Warn warn, uint32_t busyMs)
    : path_(std::move(path)), warn_(std::move(warn)), busyMs_(busyMs) {}

HistoryDb::~HistoryDb() { closeConnection(); }

// rc SQLITE_OK marks a warning with no SQLite error to append.
void HistoryDb::warn(const std::string& what, int rc) const {
  if (!warn_) return;
  std::string text = "history " + path_ + ": " + what;
  if (rc != SQLITE_OK) text += std::string(": ") + sqlite3_errstr(rc);
  warn_(text);
}

// A nonzero answer makes SQLite retry the lock and zero makes it give up with SQLITE_BUSY. count
// is 0 at the start of each wait, which restarts the budget: with busyMs 5000, retries go on until
// 5 s of real time have passed since that first call.
int HistoryDb::onBusy(void* self, int count) {
  auto* h = static_cast<HistoryDb*>(self);
  // The lock is another process's, which runs in real time: the budget is real time too. On a
  // virtual clock (TARNWICK_SIM_CLOCK=virtual) the process clock's waits pass at once, and a
  // budget counted on it ran out within a fraction of a second of real time, so that programs
  // writing one history at once on a loaded machine lost their rows.
  const int64_t now = base::RealClock().nowUs();
  if (count == 0) h->busySinceUs_ = now;
  if (now - h->busySinceUs_ >= static_cast<int64_t>(h->busyMs_) * 1000) return 0;
  // The first ten tries wait 2 ms each, later ones 20 ms.
  base::clock().sleepMs(count < 10 ? 2 : 20);
  // On a virtual clock the wait above passes at once: a real millisecond is given to the holder.
  ::usleep(kRealYieldUs);
  return 1;
}

void HistoryDb::closeConnection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// Any earlier connection is closed first, so this serves both the first open and the reopen after
// a damaged file was moved aside. The answer is an SQLite code; on failure after the open, db_
// stays set and open() closes it.
int HistoryDb::openConnection(bool readOnly) {
  closeConnection();
  if (!readOnly) {
    // The file is created owner-only before SQLite sees it; its journal files take its mode.
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      warn(std::string("cannot open: ") + std::strerror(errno), SQLITE_OK);
      return SQLITE_CANTOPEN;
    }
    ::close(fd);
  }
  const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                    SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
  int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    closeConnection();
    return rc;
  }
  // With extended codes on, damaged() and the WAL loop mask results down to primary codes.
  sqlite3_extended_result_codes(db_, 1);
  // The handler receives this as its argument; open only hands out heap objects, which cannot be
  // copied.
  sqlite3_busy_handler(db_, &HistoryDb::onBusy, this);
  if (readOnly) {
    // Reading the schema tells a damaged file.
    rc = execute(db_, "SELECT count(*) FROM sqlite_master");
    return rc;
  }
  // Several processes may open a new file at once (a station's cameras). SQLite answers the
  // change into WAL mode with SQLITE_BUSY at once, without asking the busy handler, while
  // another connection holds the file: the change is tried again within the same budget.
  for (int count = 0;; ++count) {
    rc = execute(db_, "PRAGMA journal_mode=WAL");
    // Only a busy answer is retried, and only while onBusy's real-time budget lasts; any other
    // code leaves the loop.
    if ((rc & 0xFF) != SQLITE_BUSY || onBusy(this, count) == 0) break;
  }
  if (rc != SQLITE_OK) return rc;
  rc = execute(db_, "PRAGMA synchronous=NORMAL");
  if (rc != SQLITE_OK) return rc;
  // Taking the write lock before the schema statements makes a second opener wait in onBusy until
  // the first has committed.
  rc = execute(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  rc = execute(db_, kSchema);
  if (rc == SQLITE_OK) {
    rc = execute(db_, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  }
  if (rc != SQLITE_OK) {
    (void)execute(db_, "ROLLBACK");
    return rc;
  }
  return execute(db_, "COMMIT");
}

// True when the path is free for a new file: either this process renamed the damaged one, or the
// probe found it readable because another process already replaced it. A failed lock or rename
// gives false.
bool HistoryDb::moveDamagedAside() {
  // Under a lock of its own, so that of two processes that found the file damaged only one
  // moves it, and none moves the new file the other started.
  const std::string lockPath = path_ + ".lock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    warn("cannot lock to move the damaged file aside", SQLITE_OK);
    return false;
  }
  closeConnection();
  bool moved = false;
  sqlite3* probe = nullptr;
  int rc = sqlite3_open_v2(path_.c_str(), &probe, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  // Reading the updates table under the lock tells a file another process has already replaced
  // (readable) from one still damaged.
  if (rc == SQLITE_OK) rc = execute(probe, "SELECT count(*) FROM updates");
  sqlite3_close_v2(probe);
  if (damaged(rc)) {
    const std::string aside = path_ + ".damaged-" + utcText(base::clock().wallUs());
    if (::rename(path_.c_str(), aside.c_str()) == 0) {
      // The damaged database's WAL and shared-memory files are removed with it, so the new file
      // starts without them.
      for (const char* suffix : {"-wal", "-shm"}) ::unlink((path_ + suffix).c_str());
      warn("damaged; moved aside to " + aside + ", a new history starts", SQLITE_OK);
      moved = true;
    } else {
      warn(std::string("damaged and cannot be moved aside: ") + std::strerror(errno), SQLITE_OK);
    }
  } else {
    moved = true;  // another process has already started a new file
  }
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return moved;
}

std::unique_ptr<HistoryDb> HistoryDb::open(const std::string& path, Warn warn, bool readOnly,
                                           uint32_t busyMs) {
  // The object is returned even on failure, so the caller can test usable() and warnings still
  // reach it.
  std::unique_ptr<HistoryDb> h(new HistoryDb(path, std::move(warn), busyMs));
  if (path.empty()) {
    h->warn("no state folder (neither XDG_STATE_HOME nor HOME is set)", SQLITE_OK);
    return h;
  }
  if (!readOnly) {
    const size_t slash = path.rfind('/');
    std::string error;
    // A path with no folder part, or one directly under "/", makes no folders.
    if (slash != std::string::npos && slash > 0 &&
        !makePrivateDirectories(path.substr(0, slash), &error)) {
      h->warn("cannot make its folder: " + error, SQLITE_OK);
      return h;
    }
  }
  int rc = h->openConnection(readOnly);
  // Only a writable open moves a damaged file aside and retries once; a reader only reports it.
  if (damaged(rc) && !readOnly && h->moveDamagedAside()) rc = h->openConnection(readOnly);
  if (rc != SQLITE_OK) {
    // A CANTOPEN with no connection was already warned about, with errno, in openConnection, so it
    // is not warned twice.
    if (rc != SQLITE_CANTOPEN || h->db_ != nullptr) h->warn("cannot be used", rc);
    h->closeConnection();
  }
  return h;
}

// damagedSeen_ is set only by insert's failures and is cleared after each call, so at most one
// retry follows a damaged file.
std::optional<int64_t> HistoryDb::begin(const Attempt& a) {
  std::optional<int64_t> id = insert(a);
  // A file found damaged only now is moved aside, and the row goes into the new one.
  if (!id && damagedSeen_ && moveDamagedAside() && openConnection(false) == SQLITE_OK) id = insert(a);
  damagedSeen_ = false;
  return id;
}

std::optional<int64_t> HistoryDb::insert(const Attempt& a) {
  if (!db_) return std::nullopt;
  Statement s(db_,
              "INSERT INTO updates (tool, platform, process_id, boot_id, camera, serial, position,"
              " chip, old_version, new_version, image_sha256, backup, started_us)"
              " VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  if (s.prepared() != SQLITE_OK) {
    damagedSeen_ = damaged(s.prepared());
    warn("cannot record the attempt", s.prepared());
    return std::nullopt;
  }
  s.bind(1, a.tool);
  s.bind(2, a.platform);
  // The process id and boot id let Entry::outcome judge this row later while it has no end.
  s.bind(3, static_cast<int64_t>(::getpid()));
  s.bind(4, currentBootId());
  s.bind(5, a.camera);
  s.bind(6, a.serial);
  s.bind(7, a.position);
  s.bind(8, a.chip);
  s.bind(9, a.oldVersion);
  s.bind(10, a.newVersion);
  s.bind(11, a.imageSha256);
  s.bind(12, a.backup);
  s.bind(13, base::clock().wallUs());
  const int rc = s.step();
  if (rc != SQLITE_DONE) {
    damagedSeen_ = damaged(rc);
    warn("cannot record the attempt", rc);
    return std::nullopt;
  }
  return sqlite3_last_insert_rowid(db_);
}

// An id that matches no row still completes the UPDATE, so the answer is true.
bool HistoryDb::finish(int64_t id, int64_t code, std::string_view outcome, std::string_view text) {
  if (!db_) return false;
  Statement s(db_,
              "UPDATE updates SET ended_us = ?, outcome = ?, outcome_code = ?, outcome_text = ?"
              " WHERE id = ?");
  if (s.prepared() != SQLITE_OK) {
    warn("cannot record the outcome", s.prepared());
    return false;
  }
  s.bind(1, base::clock().wallUs());
  s.bind(2, outcome);
  s.bind(3, code);
  s.bind(4, text);
  s.bind(5, id);
  const int rc = s.step();
  if (rc != SQLITE_DONE) {
    warn("cannot record the outcome", rc);
    return false;
  }
  return true;
}

std::optional<Entry> HistoryDb::latestFor(std::string_view platform, std::string_view position,
                                          std::string_view serial) {
  // With neither a position nor a serial no row could match, so nothing is queried.
  if (!db_ || (position.empty() && serial.empty())) return std::nullopt;
  // The "<> ''" tests keep an empty position or serial from matching rows that also have an empty
  // one.
  const std::string sql = std::string("SELECT ") + kColumns +
                          " FROM updates WHERE platform = ?1 AND ((?2 <> '' AND position = ?2)"
                          " OR (?3 <> '' AND serial = ?3)) ORDER BY id DESC LIMIT 1";
  Statement s(db_, sql.c_str());
  if (s.prepared() != SQLITE_OK) {
    warn("cannot be read", s.prepared());
    return std::nullopt;
  }
  s.bind(1, platform);
  s.bind(2, position);
  s.bind(3, serial);
  const int rc = s.step();
  if (rc == SQLITE_ROW) return readEntry(s);
  if (rc != SQLITE_DONE) warn("cannot be read", rc);
  return std::nullopt;
}

std::vector<Entry> HistoryDb::list(const Filter& f) {
  std::vector<Entry> out;
  if (!db_) return out;
  // "WHERE 1" lets each filter append " AND …"; numbered parameters keep their indexes whichever
  // filters are present, and only those in the text are bound.
  std::string sql = std::string("SELECT ") + kColumns + " FROM updates WHERE 1";
  if (!f.camera.empty()) sql += " AND (camera = ?1 COLLATE NOCASE OR serial = ?1 OR position = ?1)";
  if (f.sinceUs) sql += " AND started_us >= ?2";
  if (f.untilUs) sql += " AND started_us < ?3";
  if (f.onePlatform) sql += " AND platform = ?4";
  // id breaks ties between rows started in the same microsecond.
  sql += " ORDER BY started_us DESC, id DESC";
  Statement s(db_, sql.c_str());
  if (s.prepared() != SQLITE_OK) {
    warn("cannot be read", s.prepared());
    return out;
  }
  if (!f.camera.empty()) s.bind(1, f.camera);
  if (f.sinceUs) s.bind(2, *f.sinceUs);
  if (f.untilUs) s.bind(3, *f.untilUs);
  if (f.onePlatform) s.bind(4, f.platform);
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) {
    Entry e = readEntry(s);
    // The outcome of an open row depends on its process, so it is filtered here.
    if (!f.outcome.empty() && e.outcome() != f.outcome) continue;
    out.push_back(std::move(e));
  }
  if (rc != SQLITE_DONE) warn("cannot be read", rc);
  return out;
}

}  // namespace history
