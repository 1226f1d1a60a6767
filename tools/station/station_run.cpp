/*
 * Runs a whole station. runStation first checks the tool and the output folder, loads the
 * package's target ids and a platform when cameras must be found, and then hands control to
 * Station. Station queues camera positions and starts CameraJobs up to the job limit. Every 100 ms
 * tick it polls the jobs' output and the hotplug descriptor, judges each ended job into an
 * outcome, and rewrites summary.json and the metrics file after each change. The signal handlers
 * and the loop share the gStopRequests counter: one request stops new launches and gives up the
 * waiting cameras, and a second one also drops the running jobs. taken_ keeps a position from
 * being queued again until its port has been seen empty for kGoneBeforeAgain.
 */
#include "tools/station/station_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>

#include "app/sim_mode.h"
#include "base/clock.h"
#include "base/replace_file.h"
#include "base/strings.h"
#include "sys/hotplug.h"
#include "tools/station/camera_backup.h"
#include "tools/station/camera_finder.h"
#include "tools/station/camera_job.h"
#include "tools/station/camera_outcome.h"
#include "tools/station/progress_display.h"
#include "tools/station/station_metrics.h"

namespace station {

namespace {

using Clock = CameraJob::Clock;

// The poll timeout, so the loop wakes at least this often to check timeouts, signals and rescans
// even when no job writes anything.
constexpr int kTickMs = 100;
// With --watch, cameras are looked for again at least this often even with no hotplug event. This
// is the only discovery on a simulated platform, where the monitor is not started.
constexpr auto kWatchRescan = std::chrono::seconds(2);
// A camera whose update ended is updated again only after its port was seen empty this long
// (longer than any re-enumeration), so that its own restart does not count as an arrival.
constexpr auto kGoneBeforeAgain = std::chrono::seconds(5);

// 0 means running, 1 means stopping (no new launches and the waiting cameras are given up), and 2
// or more also drops the running jobs. It is a volatile sig_atomic_t so that the handlers' writes
// are seen by the loop.
volatile sig_atomic_t gStopRequests = 0;
void onStopSignal(int) {
  // Each SIGINT or SIGTERM adds one, so the second one reaches the "> 1" test in Station::run.
  gStopRequests = gStopRequests + 1;
}
// A hang-up (the terminal went away) stops the station as a first SIGTERM does, and never more:
// a terminal that goes sends it more than once, and the running updates must finish.
void onHangUp(int) {
  // The count is raised only from 0 to 1, so hang-ups alone never reach the second stage.
  if (gStopRequests == 0) gStopRequests = 1;
}

// The station's stop signals for its whole run (SIGPIPE is ignored by main for the whole process).
class StopSignals {
 public:
  // The count is reset so that a station starts with no pending stop. A signal cuts the 100 ms
  // poll short, and the next pass of the loop reads the count.
  StopSignals() {
    gStopRequests = 0;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    // The same zeroed sigaction is reused: only the handler changes, and the mask and flags stay
    // empty.
    sa.sa_handler = onHangUp;
    ::sigaction(SIGHUP, &sa, &oldHup_);
  }
  // Puts back the handlers that were in place before, when runStation returns on any path.
  ~StopSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
};

// realpath needs the path to exist and resolves links. An empty result means the path could not be
// resolved, and runStation treats that as unusable.
std::string absolutePath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

std::string defaultOutDir() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char name[64];
  // The name is the current UTC date and time as digits, for example
  // tarnwick-station-YYYYMMDD-HHMMSS, and it is relative to the working directory.
  std::strftime(name, sizeof name, "tarnwick-station-%Y%m%d-%H%M%S", &tm);
  return name;
}

// A new folder for the camera below the station's folder: "<hub>_<port>", "-2", "-3", ...
std::string newRunFolder(const std::string& outDir, const app::CameraPosition& p,
                         std::string* error) {
  // For hub "1-3" and port 2, this tries "<out>/1-3_2", then "1-3_2-2", "1-3_2-3", and so on up to
  // "-999". Only EEXIST moves on to the next name, and any other mkdir error stops at once. The
  // error message always names the base folder.
  const std::string base = outDir + "/" + p.hub + "_" + std::to_string(p.port);
  for (int n = 1; n < 1000; ++n) {
    const std::string dir = n == 1 ? base : base + "-" + std::to_string(n);
    if (::mkdir(dir.c_str(), 0755) == 0) return dir;
    if (errno != EEXIST) break;
  }
  *error = base + ": " + std::strerror(errno);
  return {};
}

class Station {
 public:
  // Only a reference to options is kept, so the StationOptions must outlive the Station. The
  // progress display uses terminal mode only when out is a terminal and --plain was not given.
  Station(const StationOptions& options, std::string tool, std::string outDir, std::FILE* out,
          std::FILE* err)
      : options_(options),
        tool_(std::move(tool)),
        outDir_(std::move(outDir)),
        err_(err),
        display_(out, !options.plain && ::isatty(::fileno(out))),
        startedWallUs_(base::RealClock().wallUs()),
        started_(Clock::now()) {}

  // The USB ids of the package's cameras, used by discover to pick cameras out of the backend.
  void setTargets(std::vector<UsbId> targets) { targets_ = std::move(targets); }

  // Queues each position not updated yet and starts what the job limit allows.
  void startJobs(const std::vector<app::CameraPosition>& positions);
  // Finds the cameras of the package and starts the new ones.
  void discover(host::Backend& backend);
  int run(sys::HotplugMonitor* hotplug, host::Backend* backend);
  int exitStatus() const;

 private:
  // One per launched camera, in launch order. job becomes null once the camera's run has ended,
  // but the slot stays so its final line keeps showing.
  struct Slot {
    std::unique_ptr<CameraJob> job;
    CameraLine line;
  };
  void collect(Clock::time_point now);
  void writeSummary();
  void writeStationMetrics();  // station_metrics.h, when --metrics names a file
  void show();
  // Starts waiting cameras while fewer than the limit run (none once the station stops).
  void launchWaiting();
  void launch(const app::CameraPosition& p);
  size_t runningJobs() const;
  // The waiting cameras, given up: the station stops.
  void giveUpWaiting();

  const StationOptions& options_;
  std::string tool_;
  std::string outDir_;
  std::FILE* err_;
  ProgressDisplay display_;
  int64_t startedWallUs_;
  Clock::time_point started_;
  std::vector<UsbId> targets_;
  std::vector<Slot> slots_;
  // One entry per camera that ended, was given up while waiting, or failed its backup.
  // summary.json, the metrics and the exit status are built from it.
  std::vector<CameraOutcome> outcomes_;
  // Positions with a job (running or ended) and when their port was last seen occupied.
  std::map<app::CameraPosition, Clock::time_point> taken_;
  std::deque<app::CameraPosition> waiting_;
  // Set when a run folder or a CameraJob could not be created. No outcome is recorded for such a
  // camera, so exitStatus reads this flag instead.
  bool startFailed_ = false;
};

void Station::startJobs(const std::vector<app::CameraPosition>& positions) {
  for (const app::CameraPosition& p : positions) {
    // A position already taken (listed twice, or found again while its job runs) is skipped.
    // discover erases the entry when a camera may be updated again.
    if (taken_.count(p) != 0) continue;
    taken_[p] = Clock::now();
    waiting_.push_back(p);
  }
  launchWaiting();
  // Written even when nothing was launched, so the metrics file exists from the start and shows
  // the current running count.
  writeStationMetrics();
}

size_t Station::runningJobs() const {
  return static_cast<size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.job != nullptr; }));
}

void Station::launchWaiting() {
  // With no --jobs, the limit is kDefaultJobsCeiling. For example, 40 cameras found with no --jobs
  // start 32 at once, and the other 8 wait until collect ends some jobs.
  const size_t limit =
      static_cast<size_t>(options_.jobs > 0 ? options_.jobs : kDefaultJobsCeiling);
  // A launch that fails adds no slot, so the loop simply goes on to the next waiting camera.
  while (gStopRequests == 0 && !waiting_.empty() && runningJobs() < limit) {
    const app::CameraPosition p = waiting_.front();
    waiting_.pop_front();
    launch(p);
  }
}

void Station::launch(const app::CameraPosition& p) {
  taken_[p] = Clock::now();
  JobSpec spec;
  spec.tool = tool_;
  spec.toolArgs = options_.toolArgs;
  spec.position = p;
  // For example, 1800 s gives 1800000 ms. A fraction finer than a millisecond is dropped.
  spec.timeout = std::chrono::milliseconds(static_cast<int64_t>(options_.timeoutS * 1000));
  std::string error;
  spec.runDir = newRunFolder(outDir_, p, &error);
  if (!spec.runDir.empty() && options_.backup) {
    show();  // the backup takes a while: the other cameras' lines stay current until it starts
    // The backup runs inside the loop and blocks it, which is why backups happen one camera after
    // the other and no progress is read while one runs.
    const std::optional<std::string> backup = backUpCamera(p, options_.backupDir, spec.runDir, &error);
    if (!backup) {
      std::fprintf(err_, "tarnwick-station: %s: no backup, not updated: %s\n", p.text().c_str(),
                   error.c_str());
      // A camera whose backup failed gets a "not started" outcome that points to its run folder.
      // Its position stays taken, so it is not retried.
      CameraOutcome o = notStarted(p);
      o.folder = spec.runDir;
      o.reason = "its store could not be read into a backup: " + error;
      outcomes_.push_back(std::move(o));
      writeSummary();
      return;
    }
    spec.backup = *backup;
  }
  // With no run folder, error still holds newRunFolder's message, and that message is what gets
  // printed.
  std::unique_ptr<CameraJob> job = spec.runDir.empty() ? nullptr : CameraJob::start(spec, &error);
  if (!job) {
    std::fprintf(err_, "tarnwick-station: %s: %s\n", p.text().c_str(), error.c_str());
    // The position stays in taken_, so this camera is not tried again.
    startFailed_ = true;
    return;
  }
  slots_.push_back({std::move(job), CameraLine{p.text(), 0, "started", false}});
}

// Called on every pass while stopping. The early return keeps summary.json from being rewritten on
// each tick.
void Station::giveUpWaiting() {
  if (waiting_.empty()) return;
  for (const app::CameraPosition& p : waiting_) outcomes_.push_back(notStarted(p));
  waiting_.clear();
  writeSummary();
}

// First refreshes the last-seen time of each taken position that is present. An ended position
// absent for at least kGoneBeforeAgain is erased, so startJobs queues it again. For example, a job
// ends at t=0 and its camera restarts and is seen at t=1: 1 s < 5 s, so only the time moves. If it
// was last seen at t=3 and shows up again at t=10, the gap is 7 s, so it is a new camera.
void Station::discover(host::Backend& backend) {
  const Clock::time_point now = Clock::now();
  std::vector<app::CameraPosition> present;
  for (const FoundCamera& c : findCameras(backend, targets_)) present.push_back(c.position);
  for (const app::CameraPosition& p : present) {
    auto it = taken_.find(p);
    if (it != taken_.end()) {
      const bool running = std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) {
        return s.job && s.job->spec().position == p;
      });
      // An ended camera's port that stayed empty long enough holds a new camera.
      if (!running && now - it->second >= kGoneBeforeAgain)
        taken_.erase(it);
      else
        it->second = now;
    }
  }
  // Positions still in taken_ are skipped by startJobs, so only new or freed positions are queued.
  startJobs(present);
}

void Station::collect(Clock::time_point now) {
  for (Slot& s : slots_) {
    if (!s.job) continue;
    // Drains what the job has written before asking for its progress and last log line.
    s.job->readOutput();
    s.line.progress = s.job->progress();
    if (!s.job->lastLog().empty()) s.line.text = s.job->lastLog();
    // Once check reports the job as done, the job is judged. Otherwise only its line was
    // refreshed.
    if (!s.job->check(now)) continue;
    CameraOutcome o = judgeJob(*s.job);
    s.line.done = true;
    s.line.text = std::string(verdictName(o.verdict)) + (o.reason.empty() ? "" : ": " + o.reason);
    if (o.verdict == Verdict::kPassed) s.line.progress = 100;
    // The end time counts as "last seen" for discover's kGoneBeforeAgain test.
    taken_[o.position] = now;
    outcomes_.push_back(std::move(o));
    // Freeing the job opens a place for launchWaiting, which runs right after collect in the loop.
    s.job.reset();
    writeSummary();
  }
}

void Station::writeSummary() {
  // The duration is measured from the Station's construction. replaceFile rewrites the whole file
  // each time, and a failed write is only reported, so the run goes on.
  const double duration = std::chrono::duration<double>(Clock::now() - started_).count();
  const std::string path = outDir_ + "/summary.json";
  if (!base::replaceFile(path, renderSummary(tool_, startedWallUs_, duration, outcomes_)))
    std::fprintf(err_, "tarnwick-station: cannot write %s\n", path.c_str());
  writeStationMetrics();
}

void Station::writeStationMetrics() {
  if (options_.metricsFile.empty()) return;
  const int running = static_cast<int>(runningJobs());
  if (!writeMetrics(options_.metricsFile, outcomes_, running, startedWallUs_))
    std::fprintf(err_, "tarnwick-station: cannot write %s\n", options_.metricsFile.c_str());
}

// Running and ended cameras come first, in launch order, then the waiting ones in queue order.
void Station::show() {
  std::vector<CameraLine> lines;
  for (const Slot& s : slots_) lines.push_back(s.line);
  for (const app::CameraPosition& p : waiting_)
    lines.push_back(CameraLine{p.text(), 0, "waiting for a free place", false});
  display_.show(lines);
}

int Station::run(sys::HotplugMonitor* hotplug, host::Backend* backend) {
  Clock::time_point nextScan = Clock::now() + kWatchRescan;
  for (;;) {
    const bool stopping = gStopRequests > 0;
    // A second request drops every job, including those still updating. Their slots keep their
    // last lines.
    if (gStopRequests > 1) {
      // Asked twice: the runs are stopped too.
      for (Slot& s : slots_) s.job.reset();
    }
    if (stopping) giveUpWaiting();
    std::vector<pollfd> fds;
    for (const Slot& s : slots_)
      if (s.job && s.job->fd() >= 0) fds.push_back({s.job->fd(), POLLIN, 0});
    // backend is non-null only when runStation is finding cameras. Once stopping, no new cameras
    // are looked for.
    const bool watching = options_.watch && !stopping && backend != nullptr;
    if (watching && hotplug != nullptr && hotplug->fd() >= 0)
      fds.push_back({hotplug->fd(), POLLIN, 0});
    ::poll(fds.data(), fds.size(), kTickMs);

    const Clock::time_point now = Clock::now();
    collect(now);
    launchWaiting();
    if (watching) {
      bool arrived = false;
      // Only whether any event came matters. The cameras themselves are found by discover.
      if (hotplug != nullptr && hotplug->fd() >= 0) arrived = !hotplug->readEvents().empty();
      if (arrived || now >= nextScan) {
        discover(*backend);
        nextScan = now + kWatchRescan;
      }
    }
    show();
    const bool busy = runningJobs() > 0 || !waiting_.empty();
    // Without --watch, the loop ends when nothing runs or waits. With --watch, it ends only after
    // a stop request, and then also only once idle.
    if (!busy && (!options_.watch || gStopRequests > 0)) break;
  }
  // Written once more so the final duration is recorded.
  writeSummary();
  return exitStatus();
}

int Station::exitStatus() const {
  // With no outcome at all, a failed start means the station could not run (4). Otherwise no
  // camera was found (3).
  if (outcomes_.empty()) return startFailed_ ? exit_status::kCannotRun : exit_status::kNoCamera;
  // For example, three passed cameras and one camera whose job could not start give 1, because the
  // failed start has no outcome but sets startFailed_.
  const bool all =
      !startFailed_ && std::all_of(outcomes_.begin(), outcomes_.end(),
                                   [](const CameraOutcome& o) { return verdictPasses(o.verdict); });
  return all ? exit_status::kAllPassed : exit_status::kSomeFailed;
}

}  // namespace

// Installed first so that a stop during discovery still reaches the loop and the final summary.
int runStation(const StationOptions& options, std::FILE* out, std::FILE* err) {
  // From the start: a hang-up or a stop while the cameras are being found still ends with a
  // summary.
  const StopSignals signals;
  const std::string tool = absolutePath(options.tool);
  // The tool must resolve to an existing path and be executable. Otherwise the status is
  // kCannotRun.
  if (tool.empty() || ::access(tool.c_str(), X_OK) != 0) {
    std::fprintf(err, "tarnwick-station: %s: not an executable file\n", options.tool.c_str());
    return exit_status::kCannotRun;
  }
  const std::string wantedOut = options.outDir.empty() ? defaultOutDir() : options.outDir;
  // An existing folder is reused, because EEXIST is accepted. The stat below then rejects an
  // existing non-folder that EEXIST let through.
  if (::mkdir(wantedOut.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(err, "tarnwick-station: %s: %s\n", wantedOut.c_str(), std::strerror(errno));
    return exit_status::kCannotRun;
  }
  const std::string outDir = absolutePath(wantedOut);
  struct stat st {};
  if (outDir.empty() || ::stat(outDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(err, "tarnwick-station: %s: not a folder\n", wantedOut.c_str());
    return exit_status::kCannotRun;
  }

  Station station(options, tool, outDir, out, err);
  // Cameras are looked for when no positions are given, or with --watch. With both, the given
  // positions start first and later arrivals of target cameras are added.
  const bool discovering = options.positions.empty() || options.watch;
  std::unique_ptr<app::Platform> platform;
  sys::HotplugMonitor hotplug;
  if (discovering) {
    std::string error;
    std::vector<UsbId> targets = packageTargets(tool, &error);
    // An empty target list is packageTargets' failure, and its message is in error.
    if (targets.empty()) {
      std::fprintf(err, "tarnwick-station: %s\n", error.c_str());
      return exit_status::kCannotRun;
    }
    station.setTargets(std::move(targets));
    platform = app::choosePlatform(&error, "tarnwick-station");
    if (!platform) {
      std::fprintf(err, "tarnwick-station: %s\n", error.c_str());
      return exit_status::kCannotRun;
    }
    // A simulated bench gets no hotplug monitor and relies on the 2 s rescan.
    if (options.watch && !platform->isSimulated()) hotplug.start();
  }
  std::fprintf(out, "tarnwick-station: run folders in %s\n", outDir.c_str());
  // With no --position, this queues nothing but still writes the metrics file.
  station.startJobs(options.positions);
  // The first discovery runs here only without positions. With positions and --watch, it waits for
  // a hotplug event or the first rescan.
  if (options.positions.empty()) station.discover(host::backend());
  const int status =
      station.run(discovering ? &hotplug : nullptr, discovering ? &host::backend() : nullptr);
  std::fprintf(out, "tarnwick-station: summary in %s/summary.json\n", outDir.c_str());
  return status;
}

}  // namespace station
