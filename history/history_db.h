// The update history: one row per attempt to write a camera, in an SQLite database (WAL). A row
// is opened before the first write and closed with the outcome, so an attempt whose process was
// cut off stays visible as a row without an end.
//
// A history that cannot be written never stops an update: every problem (a read-only or locked
// database, a damaged file) goes to the warning function and the call answers "nothing done".
// A damaged file is moved aside ("<name>.damaged-<UTC time>") and a new one started.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace history {

// What an attempt is about, known when it starts.
struct Attempt {
  std::string tool;         // "tarnwick", "tarnwick-flash"
  std::string platform;     // "" on real cameras; "sim:<bench file>" in simulation mode
  std::string camera;       // USB identity before the update, "1BCF:2C99"
  std::string serial;       // the camera's serial string, "" when it has none
  std::string position;     // "HUB:PORT" as tarnwick-station writes it; "" when unknown
  std::string chip;         // chip code and variant, "112s"; "" when unknown
  std::string oldVersion;   // the camera's firmware version before, "0102"
  std::string newVersion;   // the version written, "0200"
  std::string imageSha256;  // of the image (or package entry) written, lower-case hex
  std::string backup;       // the backup taken first, "" when none
};

// Outcome words of a row.
inline constexpr char kOutcomePass[] = "pass";
inline constexpr char kOutcomeFail[] = "fail";
inline constexpr char kOutcomeInterrupted[] = "interrupted";  // no end, its process is gone
inline constexpr char kOutcomeRunning[] = "running";          // no end, its process still runs

struct Entry {
  int64_t id = 0;
  Attempt attempt;
  int64_t processId = 0;
  std::string bootId;  // the kernel's boot id when the row was opened
  int64_t startedUs = 0;                 // wall time, microseconds since the epoch
  std::optional<int64_t> endedUs;        // absent while open
  std::optional<int64_t> outcomeCode;    // the tool's result code
  std::string outcomeText;               // its name ("Success", "Download fail")
  std::string storedOutcome;             // "pass" / "fail"; "" while open

  // "pass", "fail", or for an open row "running" (its process lives) or "interrupted".
  std::string outcome() const;
};

struct Filter {
  std::string camera;    // matches the identity, the serial or the position exactly
  std::string outcome;   // one outcome word
  std::optional<int64_t> sinceUs;  // started at or after
  std::optional<int64_t> untilUs;  // started before
  std::string platform;  // only with onePlatform
  bool onePlatform = false;
};

class HistoryDb {
 public:
  using Warn = std::function<void(const std::string&)>;
  static constexpr uint32_t kDefaultBusyMs = 5000;

  // Opens the database at `path` (creating it owner-only, and its folder), or for reading only.
  // Never fails: on a problem it warns and `usable()` is false. Waits for a lock held by
  // another process at most busyMs of real time.
  static std::unique_ptr<HistoryDb> open(const std::string& path, Warn warn, bool readOnly = false,
                                         uint32_t busyMs = kDefaultBusyMs);
  ~HistoryDb();
  HistoryDb(const HistoryDb&) = delete;
  HistoryDb& operator=(const HistoryDb&) = delete;

  bool usable() const { return db_ != nullptr; }
  const std::string& path() const { return path_; }

  // Opens a row for the attempt, stamped now; nullopt (warned) when it could not be written.
  std::optional<int64_t> begin(const Attempt& attempt);
  // Closes the row with the outcome; false (warned) when it could not be written.
  bool finish(int64_t id, int64_t code, std::string_view outcome, std::string_view text);
  // The newest row of a camera: same platform, and the same position or (when the camera has
  // one) the same serial.
  std::optional<Entry> latestFor(std::string_view platform, std::string_view position,
                                 std::string_view serial);
  // Rows matching the filter, newest first.
  std::vector<Entry> list(const Filter& filter);

 private:
  HistoryDb(std::string path, Warn warn, uint32_t busyMs);
  std::optional<int64_t> insert(const Attempt& attempt);
  int openConnection(bool readOnly);
  void closeConnection();
  bool moveDamagedAside();
  void warn(const std::string& what, int rc) const;
  static int onBusy(void* self, int count);

  std::string path_;
  Warn warn_;
  uint32_t busyMs_;
  sqlite3* db_ = nullptr;
  int64_t busySinceUs_ = 0;
  bool damagedSeen_ = false;
};

// This machine's boot id ("" when unknown), to tell a row of a running process from one whose
// process ended with the machine.
std::string currentBootId();

// "2026-12-13T02:10:04.512Z".
std::string utcText(int64_t wallUs);
// Parses "2026-12-13", "2026-12-13T02:10:04", with optional ".mmm" and "Z", as UTC; or a plain
// number of seconds since the epoch.
std::optional<int64_t> parseTime(std::string_view text);

}  // namespace history
