#include "camlib/host/trace/replay_backend.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "base/strings.h"
#include "camlib/host/trace/trace_codec.h"

namespace camlib {

namespace host {

using nlohmann::json;

namespace {

const char* queryWord(XuQuery q) {
  switch (q) {
    case XuQuery::GetCur: return "GET_CUR";
    case XuQuery::SetCur: return "SET_CUR";
    case XuQuery::GetLen: return "GET_LEN";
  }
  return "?";
}

// Formats a request the same way for what was recorded and what was asked, so the two read side by
// side; bytes is hex, so for GET_CUR its length halved is the byte count, e.g. "0000" gives "of 2
// bytes".
std::string requestText(int channel, int unit, int selector, XuQuery q, const std::string& bytes) {
  std::string text = base::format("%s unit %d selector %d", queryWord(q), unit, selector);
  if (q == XuQuery::SetCur) text += " bytes " + (bytes.empty() ? std::string("(none)") : bytes);
  if (q == XuQuery::GetCur) text += base::format(" of %zu bytes", bytes.size() / 2);
  return text + base::format(" on channel %d", channel);
}

class ReplayChannel final : public XuChannel {
 public:
  ReplayChannel(ReplayBackend& owner, int id, bool firstUseLooksAbsent)
      : owner_(owner), id_(id), firstUseLooksAbsent_(firstUseLooksAbsent) {}
  LibStatus query(uint8_t unitId, uint8_t selector, XuQuery q, std::span<uint8_t> data,
                  uint16_t* length) override {
    return owner_.answerRequest(id_, unitId, selector, q, data, length);
  }
  bool firstUseFailureLooksAbsent() const override { return firstUseLooksAbsent_; }

 private:
  ReplayBackend& owner_;
  int id_;
  bool firstUseLooksAbsent_;
};

// Flushes stdout first so earlier output comes before the message, writes straight to stderr, and
// ends with _Exit, so no destructors or exit handlers run.
void exitOnDivergence(const std::string& message) {
  std::fflush(stdout);
  std::string line = message + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(kReplayDivergedExit);
}

LibStatus statusOf(const json& event) {
  // An absent "st" reads as status 0, matching the recorder, which leaves it out on success; an
  // unreadable one becomes E_FAIL.
  return statusFromText(stringMember(event, "st", "0")).value_or(E_FAIL);
}

}  // namespace

std::string describeEvent(const json& event) {
  const std::string kind = stringMember(event, "k");
  if (kind == "usb") return "a scan of the USB devices";
  if (kind == "nodes") return "a scan of the video nodes";
  if (kind == "open") return "opening " + stringMember(event, "n");
  // Request events have no "k"; they are described from their kind key, without channel or unit.
  if (auto r = requestKind(event)) {
    std::string text = base::format("%s selector %d", queryWord(r->query), r->selector);
    if (r->query == XuQuery::SetCur) text += " bytes " + stringMember(event, "d");
    if (r->query == XuQuery::GetCur) {
      text += base::format(" of %zu bytes", stringMember(event, "d").size() / 2);
    }
    return text;
  }
  return "an unknown event";
}

std::unique_ptr<ReplayBackend> ReplayBackend::open(const std::string& path, std::string* error) {
  std::vector<TraceLine> lines;
  if (!readTrace(path, lines, error)) return nullptr;
  return std::make_unique<ReplayBackend>(path, std::move(lines));
}

ReplayBackend::ReplayBackend(std::string path, std::vector<TraceLine> lines)
    : path_(std::move(path)), lines_(std::move(lines)), handler_(exitOnDivergence) {
  // An empty line list gets a blank header numbered 1, so lines_.front() and lines_.back() are
  // always valid and an empty replay diverges on its first call.
  if (lines_.empty()) lines_.push_back({1, json::object()});
  const json& h = lines_.front().event;
  if (auto it = h.find("os"); it != h.end() && it->is_object()) {
    os_.available = true;
    os_.windows = intMember(*it, "win") != 0;
    const json& v = it->value("v", json::array());
    // The version numbers are taken only when all three are non-negative integers; otherwise os_
    // stays available with its default numbers.
    if (v.is_array() && v.size() == 3 && v[0].is_number_unsigned() && v[1].is_number_unsigned() &&
        v[2].is_number_unsigned()) {
      os_.major = v[0].get<uint32_t>();
      os_.minor = v[1].get<uint32_t>();
      os_.build = v[2].get<uint32_t>();
    }
  }
  if (auto it = h.find("keys"); it != h.end()) {
    keys_.shift = intMember(*it, "shift") != 0;
    keys_.ctrl = intMember(*it, "ctrl") != 0;
  }
}

// Advances pos_ past plug events for good, so later calls and remaining() start after them; the
// caller still moves pos_ past the event it consumes.
const TraceLine* ReplayBackend::next() {
  while (pos_ < lines_.size() && stringMember(lines_[pos_].event, "k") == "plug") ++pos_;
  return pos_ < lines_.size() ? &lines_[pos_] : nullptr;
}

size_t ReplayBackend::remaining() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (size_t i = pos_; i < lines_.size(); ++i) n += stringMember(lines_[i].event, "k") != "plug";
  return n;
}

bool ReplayBackend::diverged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return diverged_;
}

void ReplayBackend::diverge(const TraceLine* at, const std::string& recorded,
                            const std::string& asked) {
  diverged_ = true;
  // With no event left, the message names the last line of the file instead.
  std::string message =
      at ? base::format("replay of %s: event %d differs from the recording: recorded %s, asked %s",
                        path_.c_str(), at->number, recorded.c_str(), asked.c_str())
         : base::format("replay of %s: the trace ended after event %d, asked %s", path_.c_str(),
                        lines_.back().number, asked.c_str());
  handler_(message);
}

LibStatus ReplayBackend::usbDevices(std::vector<UsbDeviceFacts>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.clear();
  // After a divergence a scan returns S_OK with an empty list rather than an error.
  if (diverged_) return S_OK;
  const TraceLine* e = next();
  if (!e || stringMember(e->event, "k") != "usb") {
    diverge(e, e ? describeEvent(e->event) : "", "a scan of the USB devices");
    return S_OK;
  }
  ++pos_;
  // "same" keeps lastUsb_ from the previous full scan; a failed scan with "d" still replaces it,
  // and its devices are handed out along with the recorded status.
  if (intMember(e->event, "same") == 0) {
    lastUsb_.clear();
    for (const auto& d : e->event.value("d", json::array())) {
      auto facts = usbDeviceFromJson(d);
      if (!facts) {
        diverge(e, "a USB device that cannot be read: " + d.dump(), "a scan of the USB devices");
        return S_OK;
      }
      lastUsb_.push_back(std::move(*facts));
    }
  }
  out = lastUsb_;
  return statusOf(e->event);
}

LibStatus ReplayBackend::videoNodes(std::vector<VideoNodeFacts>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.clear();
  if (diverged_) return S_OK;
  const TraceLine* e = next();
  if (!e || stringMember(e->event, "k") != "nodes") {
    diverge(e, e ? describeEvent(e->event) : "", "a scan of the video nodes");
    return S_OK;
  }
  ++pos_;
  // "v" is checked as well; a failed node scan hands back nothing, since out is filled only when
  // the recorded status is success.
  if (intMember(e->event, "same") == 0 && e->event.contains("v")) {
    lastNodes_.clear();
    for (const auto& n : e->event.value("v", json::array())) {
      auto facts = videoNodeFromJson(n);
      if (!facts) {
        diverge(e, "a video node that cannot be read: " + n.dump(), "a scan of the video nodes");
        return S_OK;
      }
      lastNodes_.push_back(std::move(*facts));
    }
  }
  LibStatus s = statusOf(e->event);
  if (s == S_OK) out = lastNodes_;
  return s;
}

LibStatus ReplayBackend::openXu(const VideoNodeFacts& node, std::unique_ptr<XuChannel>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  out.reset();
  if (diverged_) return kStatusDeviceGone;
  const TraceLine* e = next();
  const std::string asked = "opening " + node.nodePath;
  // An open matches by node path only; the channel id and the "fa" flag come from the recording,
  // so replayed ids equal the recorded ones.
  if (!e || stringMember(e->event, "k") != "open" || stringMember(e->event, "n") != node.nodePath) {
    diverge(e, e ? describeEvent(e->event) : "", asked);
    return kStatusDeviceGone;
  }
  ++pos_;
  LibStatus s = statusOf(e->event);
  if (s == S_OK) {
    out = std::make_unique<ReplayChannel>(*this, static_cast<int>(intMember(e->event, "c")),
                                          intMember(e->event, "fa") != 0);
  }
  return s;
}

LibStatus ReplayBackend::answerRequest(int channel, uint8_t unitId, uint8_t selector, XuQuery q,
                                       std::span<uint8_t> data, uint16_t* length) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (diverged_) return kStatusDeviceGone;
  // A GET_LEN with no place for the answer is rejected before any event is consumed.
  if (q == XuQuery::GetLen && !length) return E_POINTER;
  const TraceLine* e = next();
  const std::string sent = q == XuQuery::SetCur ? base::toHex(data, false) : std::string();
  const std::string asked = requestText(channel, unitId, selector, q,
                                        q == XuQuery::GetCur ? std::string(data.size() * 2, '0') : sent);
  if (!e) {
    diverge(nullptr, "", asked);
    return kStatusDeviceGone;
  }
  const json& ev = e->event;
  const auto recordedKind = requestKind(ev);
  // Channel and unit are written only when they change.
  const int recChannel = static_cast<int>(intMember(ev, "c", lastChannel_));
  const int recUnit = static_cast<int>(intMember(ev, "u", recChannel == lastChannel_ ? lastUnit_ : -1));
  const std::string recBytes = stringMember(ev, "d");
  std::string recorded = "an event that is no request";
  if (recordedKind) {
    recorded = requestText(recChannel, recUnit, recordedKind->selector, recordedKind->query,
                           recBytes);
  } else if (ev.contains("k")) {
    recorded = describeEvent(ev);
  }
  bool same = recordedKind && recordedKind->query == q && recChannel == channel &&
              recUnit == unitId && recordedKind->selector == selector;
  if (same && q == XuQuery::SetCur) same = recBytes == sent;
  // GET_CUR must ask for exactly as many bytes as were recorded: 4 hex digits match only a 2-byte
  // buffer.
  if (same && q == XuQuery::GetCur) same = recBytes.size() == data.size() * 2;
  std::optional<std::vector<uint8_t>> answer;
  if (same && q == XuQuery::GetCur) {
    answer = base::parseHexBytes(recBytes);
    same = answer.has_value();
  }
  if (!same) {
    diverge(e, recorded, asked);
    return kStatusDeviceGone;
  }
  // Channel and unit are updated only after a match, so a divergent request leaves the state of
  // the previous one.
  ++pos_;
  lastChannel_ = channel;
  lastUnit_ = unitId;
  LibStatus s = statusOf(ev);
  if (q == XuQuery::GetLen && s == S_OK) *length = static_cast<uint16_t>(intMember(ev, "l"));
  if (q == XuQuery::GetCur) std::copy(answer->begin(), answer->end(), data.begin());
  const int64_t duration = intMember(ev, "t");
  // The lock is dropped before the clock moves on, so waiting out a recorded duration does not
  // hold up other callers.
  lock.unlock();
  if (duration > 0) base::clock().passUs(duration);
  return s;
}

}  // namespace host

}  // namespace camlib
