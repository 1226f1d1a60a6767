/*
 * Builds trace settings from the environment and starts a session that puts a replay backend, a
 * recording backend, or both in front of the platform, then installs the result process-wide.
 * start() picks the answering backend (the replay when a replay file is set, otherwise the
 * platform), wraps it in a recorder when a trace file is set, installs a virtual clock when
 * replaying, and installs the backend last.
 */
#include "camlib/host/trace/trace_session.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "camlib/host/trace/trace_codec.h"

namespace camlib {

namespace host {

namespace {

// An unset variable and one set to the empty string both give "", which the settings read as off.
std::string variable(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string traceFileForCamera(const std::string& file, const std::string& cameraTag) {
  if (cameraTag.empty() || file.empty()) return file;
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  // A dot counts as an extension only if it is not the first character and not just after the last
  // slash: "/tmp/.hidden" gives "/tmp/.hidden.TAG", and "dir.d/run" gives "dir.d/run.TAG".
  const bool hasExtension = dot != std::string::npos && dot > 0 &&
                            (slash == std::string::npos || dot > slash + 1);
  if (!hasExtension) return file + "." + cameraTag;
  return file.substr(0, dot) + "." + cameraTag + file.substr(dot);
}

TraceSettings traceSettingsFromEnvironment(const std::string& cameraTag) {
  TraceSettings s;
  s.traceFile = traceFileForCamera(variable(kTraceVariable), cameraTag);
  s.replayFile = variable(kReplayVariable);
  // Only the exact value "1" keeps serials; any other value leaves them out.
  s.keepSerials = variable(kTraceSerialsVariable) == "1";
  return s;
}

std::string kernelRelease() {
  utsname u{};
  if (::uname(&u) != 0) return "";
  return u.release;
}

std::unique_ptr<TraceSession> TraceSession::start(const TraceSettings& settings, Backend* platform,
                                                  TraceHeader header, std::string* error) {
  std::unique_ptr<TraceSession> session(new TraceSession());
  Backend* answering = platform;
  if (!settings.replayFile.empty()) {
    session->replay_ = ReplayBackend::open(settings.replayFile, error);
    if (!session->replay_) return nullptr;
    answering = session->replay_.get();
    // The new header names the replayed trace's backend, so a re-recording shows what it was made
    // from.
    header.backend = "replay of " + stringMember(session->replay_->header(), "backend");
  }
  if (!answering) {
    if (error) *error = "no platform to record";
    return nullptr;
  }
  if (!settings.traceFile.empty()) {
    auto writer = TraceWriter::create(settings.traceFile, error);
    if (!writer) return nullptr;
    // A kernel already given in the header is kept; otherwise the running kernel's release is
    // used, or "" if uname fails.
    if (header.kernel.empty()) header.kernel = kernelRelease();
    header.keepSerials = settings.keepSerials;
    session->recording_ =
        std::make_unique<RecordingBackend>(*answering, std::move(writer), std::move(header));
  }
  if (session->replay_) {
    // A replay does not wait for a camera: the recorded durations pass on a virtual clock.
    session->clock_ = std::make_unique<base::VirtualClock>();
    session->scopedClock_.emplace(*session->clock_);
  }
  // The backend is installed only after every file has opened and the clock is in place, so a
  // failed start installs nothing.
  session->scopedBackend_.emplace(session->backend());
  return session;
}

TraceSession::~TraceSession() {
  // The installations are undone, backend first, before the clock and the recording and replay
  // backends they refer to are destroyed.
  scopedBackend_.reset();
  scopedClock_.reset();
}

Backend& TraceSession::backend() {
  // The recorder comes first because it wraps whichever backend answers.
  if (recording_) return *recording_;
  return *replay_;
}

}  // namespace host

}  // namespace camlib
