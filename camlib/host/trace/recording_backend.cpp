/*
 * Wraps another Backend and forwards every call to it, writing each call and its answer as one
 * JSON event through the TraceWriter. The constructor writes the header first; usbDevices and
 * videoNodes write a scan, or "same" when it matches the last good scan, and video-node scans also
 * write plug events. openXu wraps each opened channel in a RecordingChannel whose queries call
 * back into writeRequest. Scan, open and request events all take mutex_, so the last-scan copies,
 * the channel counter and the last channel and unit used to shorten requests stay consistent
 * across threads.
 */
#include "camlib/host/trace/recording_backend.h"

#include <set>

#include "base/clock.h"
#include "base/strings.h"
#include "camlib/host/trace/trace_codec.h"

namespace camlib {

namespace host {

using nlohmann::json;

namespace {

// Forwards each query to the channel it owns and reports it, timed, to the owning
// RecordingBackend; the backend must outlive the channel, which holds it by reference.
class RecordingChannel final : public XuChannel {
 public:
  RecordingChannel(RecordingBackend& owner, std::unique_ptr<XuChannel> inner, int id)
      : owner_(owner), inner_(std::move(inner)), id_(id) {}

  LibStatus query(uint8_t unitId, uint8_t selector, XuQuery q, std::span<uint8_t> data,
                  uint16_t* length) override {
    const int64_t start = base::clock().nowUs();
    uint16_t answered = 0;
    // The inner channel always gets a length pointer, so it can answer GET_LEN even when the
    // caller passed none.
    LibStatus s = inner_->query(unitId, selector, q, data, length ? length : &answered);
    const int64_t duration = base::clock().nowUs() - start;
    owner_.writeRequest(id_, unitId, selector, q, data, length ? *length : 0, s, duration);
    return s;
  }
  bool firstUseFailureLooksAbsent() const override { return inner_->firstUseFailureLooksAbsent(); }

 private:
  RecordingBackend& owner_;
  std::unique_ptr<XuChannel> inner_;
  int id_;
};

// Labels a node by its path and USB path, e.g. "/dev/video0 1-3.2", so plug events compare nodes
// by both.
std::string nodeLabel(const json& node) {
  return stringMember(node, "n") + " " + stringMember(node, "u");
}

}  // namespace

RecordingBackend::RecordingBackend(Backend& inner, std::unique_ptr<TraceWriter> writer,
                                   TraceHeader header)
    : inner_(inner), writer_(std::move(writer)), keepSerials_(header.keepSerials) {
  // The OS version is read once here and served from os_ by osVersion; the key state is only
  // written here and is passed through live afterwards.
  os_ = inner_.osVersion();
  KeyState keys = inner_.keyState();
  json h;
  h["trace"] = "tarnwick";
  h["v"] = kTraceFormatVersion;
  h["tool"] = header.program;
  h["version"] = header.version;
  h["backend"] = header.backend;
  h["kernel"] = header.kernel;
  h["serials"] = header.keepSerials ? "kept" : "redacted";
  if (os_.available) {
    h["os"] = {{"win", os_.windows ? 1 : 0}, {"v", {os_.major, os_.minor, os_.build}}};
  }
  if (keys.shift || keys.ctrl) h["keys"] = {{"shift", keys.shift ? 1 : 0}, {"ctrl", keys.ctrl ? 1 : 0}};
  writer_->write(h);
}

RecordingBackend::~RecordingBackend() = default;

LibStatus RecordingBackend::usbDevices(std::vector<UsbDeviceFacts>& out) {
  LibStatus s = inner_.usbDevices(out);
  json list = json::array();
  for (const auto& d : out) list.push_back(usbDeviceToJson(d, keepSerials_));
  std::lock_guard<std::mutex> lock(mutex_);
  json event = {{"k", "usb"}};
  // A failed scan is never written as "same", and it resets lastUsb_ to null, which no list
  // equals, so the next good scan is written in full.
  if (s == S_OK && list == lastUsb_) {
    event["same"] = 1;
  } else {
    event["d"] = list;
    lastUsb_ = s == S_OK ? list : json();
  }
  if (s != S_OK) event["st"] = statusText(s);
  writer_->write(event);
  return s;
}

LibStatus RecordingBackend::videoNodes(std::vector<VideoNodeFacts>& out) {
  LibStatus s = inner_.videoNodes(out);
  json list = json::array();
  for (const auto& n : out) list.push_back(videoNodeToJson(n));
  std::lock_guard<std::mutex> lock(mutex_);
  // Plug events need a good scan and an earlier good scan to compare it with; the first good scan
  // only sets the baseline.
  if (s == S_OK && nodesSeen_ && list != lastNodes_) {
    // Plug events: the nodes that came and went since the scan before.
    std::set<std::string> before, now;
    for (const auto& n : lastNodes_) before.insert(nodeLabel(n));
    for (const auto& n : list) now.insert(nodeLabel(n));
    json plug = {{"k", "plug"}};
    for (const auto& n : now)
      if (!before.count(n)) plug["add"].push_back(n);
    for (const auto& n : before)
      if (!now.count(n)) plug["rm"].push_back(n);
    // Having only "k" means no label came or went, e.g. when only a name changed, so no plug event
    // is written.
    if (plug.size() > 1) writer_->write(plug);
  }
  json event = {{"k", "nodes"}};
  if (s == S_OK && nodesSeen_ && list == lastNodes_) {
    event["same"] = 1;
  } else {
    event["v"] = list;
  }
  // A failed scan leaves the last good list as the baseline for "same" and for plug events.
  if (s == S_OK) {
    lastNodes_ = list;
    nodesSeen_ = true;
  } else {
    event["st"] = statusText(s);
  }
  writer_->write(event);
  return s;
}

LibStatus RecordingBackend::openXu(const VideoNodeFacts& node, std::unique_ptr<XuChannel>& out) {
  std::unique_ptr<XuChannel> inner;
  LibStatus s = inner_.openXu(node, inner);
  std::lock_guard<std::mutex> lock(mutex_);
  json event = {{"k", "open"}, {"n", node.nodePath}};
  out.reset();
  if (s == S_OK && inner) {
    // Channel ids start at 1 while lastChannel_ starts at 0, so the first request on any channel
    // carries "c".
    const int id = nextChannel_++;
    event["c"] = id;
    if (inner->firstUseFailureLooksAbsent()) event["fa"] = 1;
    out = std::make_unique<RecordingChannel>(*this, std::move(inner), id);
  } else {
    // A success that gives no channel is recorded as device gone, so a replay hands out no channel
    // either.
    event["st"] = statusText(s == S_OK ? kStatusDeviceGone : s);
  }
  writer_->write(event);
  return s;
}

void RecordingBackend::writeRequest(int channel, uint8_t unitId, uint8_t selector, XuQuery q,
                                    std::span<const uint8_t> data, uint16_t length,
                                    LibStatus status, int64_t durationUs) {
  json event = json::object();
  event[queryName(q)] = selector;
  std::lock_guard<std::mutex> lock(mutex_);
  if (channel != lastChannel_) event["c"] = channel;
  // The unit is repeated whenever the channel changes, which replay relies on to restore it.
  // Example: SET_CUR selector 2 with bytes 10 01 on unit 4 of channel 1, right after another
  // request there, taking 180 µs, becomes {"set":2,"d":"1001","t":180}.
  if (unitId != lastUnit_ || channel != lastChannel_) event["u"] = unitId;
  lastChannel_ = channel;
  lastUnit_ = unitId;
  if (q == XuQuery::GetLen) {
    // GET_LEN keeps only the answered length; GET_CUR records the bytes received and SET_CUR the
    // bytes sent.
    if (status == S_OK) event["l"] = length;
  } else {
    event["d"] = base::toHex(data, false);
  }
  if (status != S_OK) event["st"] = statusText(status);
  if (durationUs > 0) event["t"] = durationUs;
  writer_->write(event);
}

}  // namespace host

}  // namespace camlib
