#include "app/run_recorder.h"

#include "app/add_log.h"
#include "app/run_log_sites.h"
#include "base/clock.h"

namespace app {

namespace {

// The message sites that open and close the stages of a run. A site that opens a stage closes
// the stage still open, so the stages follow each other without gaps.
enum class Mark { kOpens, kCloses };
struct StageSite {
  int tag;
  const char* stage;  // the stage opened (nullptr when the site only closes one)
  Mark mark;
};
constexpr StageSite kStageSites[] = {
    {site::kEntryDot, "device check", Mark::kOpens},
    {site::kTargetStar, "device check", Mark::kOpens},
    {site::kFind, "update request", Mark::kOpens},
    {site::kNotFound, nullptr, Mark::kCloses},
    {site::kNotFoundRom, nullptr, Mark::kCloses},
    {site::kStartDownload, "download", Mark::kOpens},
    {site::kResetDevice, "reset", Mark::kOpens},
    {site::kDownloadFinished, nullptr, Mark::kCloses},
    {site::kRetryWait, "retry wait", Mark::kOpens},
    {site::kFinishLine, nullptr, Mark::kCloses},
};

// Line ends and blanks at the end of a message, trimmed for the tail.
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  return s;
}

}  // namespace

RunRecorder::RunRecorder()
    : startUs_(base::clock().nowUs()), startWallUs_(base::clock().wallUs()) {}

double RunRecorder::sinceStartS() const {
  return static_cast<double>(base::clock().nowUs() - startUs_) / 1e6;
}

double RunRecorder::elapsedS() const {
  return sinceStartS();
}

void RunRecorder::onMessage(std::string_view text, int tag) {
  const std::lock_guard<std::mutex> lock(mutex_);
  const double now = sinceStartS();
  for (const StageSite& s : kStageSites) {
    if (s.tag != tag) continue;
    const bool sameStageOpen = s.stage != nullptr && !stages_.empty() && !stages_.back().endS &&
                               stages_.back().name == s.stage;
    if (sameStageOpen) break;  // the device check prints a mark per entry
    if (!stages_.empty() && !stages_.back().endS) stages_.back().endS = now;
    if (s.stage != nullptr) stages_.push_back({s.stage, now, std::nullopt});
    break;
  }
  if (tag == site::kStartDownload) ++attempts_;

  // The tail keeps whole lines: the tool's messages without a line end (the device check's
  // marks) are joined to what follows, as the log pane shows them; the library's lines stand
  // apart.
  if (tag == kLibraryLogTag) {
    pushTail(text);
    return;
  }
  pendingLine_.append(text);
  size_t end;
  while ((end = pendingLine_.find('\n')) != std::string::npos) {
    pushTail(std::string_view(pendingLine_).substr(0, end));
    pendingLine_.erase(0, end + 1);
  }
}

void RunRecorder::pushTail(std::string_view line) {
  line = trimEnd(line);
  if (line.empty()) return;
  tail_.emplace_back(line);
  if (tail_.size() > kTailLines) tail_.pop_front();
}

void RunRecorder::noteCamera(const FoundCamera& camera) {
  const std::lock_guard<std::mutex> lock(mutex_);
  camera_ = camera;
}

std::vector<StageTime> RunRecorder::stages() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return stages_;
}

int RunRecorder::attempts() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return attempts_;
}

std::vector<std::string> RunRecorder::tail() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines(tail_.begin(), tail_.end());
  const std::string_view rest = trimEnd(pendingLine_);
  if (!rest.empty()) lines.emplace_back(rest);
  if (lines.size() > kTailLines) lines.erase(lines.begin());
  return lines;
}

std::optional<FoundCamera> RunRecorder::camera() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return camera_;
}

}  // namespace app
