/*
 * Converts platform facts to and from the compact JSON of a trace, and reads members without
 * throwing. The writers leave out fields that hold defaults and the readers fill those defaults
 * back in. A reader rejects an entry whose required fields (path, bus or interface number,
 * descriptor bytes) are absent or out of range, and the replay backend turns that into a
 * divergence.
 */
#include "camlib/host/trace/trace_codec.h"

#include <charconv>

#include "base/strings.h"
#include "camlib/host/usb_descriptors.h"

namespace camlib {

namespace host {

using nlohmann::json;

std::string stringMember(const json& j, const char* key, const std::string& fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : fallback;
}

int64_t intMember(const json& j, const char* key, int64_t fallback) {
  if (!j.is_object()) return fallback;
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : fallback;
}

namespace {

// A fallback of -1 makes an absent or non-integer member come back as nullopt, just like one
// outside 0..255.
std::optional<uint8_t> byteMember(const json& j, const char* key) {
  int64_t v = intMember(j, key, -1);
  if (v < 0 || v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

}  // namespace

json usbDeviceToJson(const UsbDeviceFacts& d, bool keepSerial) {
  json j;
  j["p"] = d.busPath;
  if (!d.parentPath.empty()) j["up"] = d.parentPath;
  j["bus"] = d.busNumber;
  if (d.port) j["port"] = d.port;
  if (d.isHub) j["hub"] = 1;
  // Stays 0 when the descriptor cannot be parsed, and index 0 is never redacted, so then every
  // string is kept.
  uint8_t serialIndex = 0;
  if (auto dd = parseDeviceDescriptor(d.descriptors)) {
    j["id"] = base::format("%04x:%04x:%04x", dd.value->vid, dd.value->pid, dd.value->bcdDevice);
    serialIndex = dd.value->serialIndex;
  }
  j["ds"] = base::toHex(d.descriptors, false);
  if (!d.strings.empty()) {
    json s = json::object();
    for (const auto& [index, text] : d.strings) {
      // Only the string at the device's serial index is replaced, and only when it has text; e.g.
      // with serial index 3, strings 1 and 2 stay and string 3 becomes kRedactedSerial.
      const bool redact = !keepSerial && index != 0 && index == serialIndex && !text.empty();
      s[std::to_string(index)] = redact ? std::string(kRedactedSerial) : text;
    }
    j["s"] = std::move(s);
  }
  return j;
}

std::optional<UsbDeviceFacts> usbDeviceFromJson(const json& j) {
  UsbDeviceFacts d;
  d.busPath = stringMember(j, "p");
  d.parentPath = stringMember(j, "up");
  auto bus = byteMember(j, "bus");
  auto ds = base::parseHexBytes(stringMember(j, "ds"));
  if (d.busPath.empty() || !bus || !ds) return std::nullopt;
  d.busNumber = *bus;
  // An absent or out-of-range port reads as 0, the value the writer leaves out.
  d.port = byteMember(j, "port").value_or(0);
  d.isHub = intMember(j, "hub") != 0;
  d.descriptors = std::move(*ds);
  if (auto it = j.find("s"); it != j.end() && it->is_object()) {
    for (const auto& [key, value] : it->items()) {
      unsigned index = 0;
      // A key must be a whole decimal number up to 255: "3" passes, while "3a" or "256" rejects
      // the whole device.
      auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), index);
      if (ec != std::errc() || end != key.data() + key.size() || index > 255 ||
          !value.is_string()) {
        return std::nullopt;
      }
      d.strings[static_cast<uint8_t>(index)] = value.get<std::string>();
    }
  }
  return d;
}

json videoNodeToJson(const VideoNodeFacts& n) {
  json j;
  j["n"] = n.nodePath;
  if (!n.usbPath.empty()) j["u"] = n.usbPath;
  j["i"] = n.interfaceNumber;
  j["nm"] = n.name;
  if (n.nameStatus != S_OK) j["ns"] = statusText(n.nameStatus);
  return j;
}

std::optional<VideoNodeFacts> videoNodeFromJson(const json& j) {
  VideoNodeFacts n;
  n.nodePath = stringMember(j, "n");
  n.usbPath = stringMember(j, "u");
  auto iface = byteMember(j, "i");
  if (n.nodePath.empty() || !iface) return std::nullopt;
  n.interfaceNumber = *iface;
  n.name = stringMember(j, "nm");
  // An absent "ns" means status 0, since videoNodeToJson leaves it out on success.
  auto ns = statusFromText(stringMember(j, "ns", "0"));
  if (!ns) return std::nullopt;
  n.nameStatus = *ns;
  return n;
}

const char* queryName(XuQuery q) {
  switch (q) {
    case XuQuery::GetCur: return "get";
    case XuQuery::SetCur: return "set";
    case XuQuery::GetLen: return "len";
  }
  return "?";
}

std::optional<RequestKind> requestKind(const json& event) {
  // Checks "get", "set", then "len"; the first with a selector in 0..255 decides the kind, and an
  // event with none of them is no request.
  for (XuQuery q : {XuQuery::GetCur, XuQuery::SetCur, XuQuery::GetLen}) {
    const int64_t selector = intMember(event, queryName(q), -1);
    if (selector >= 0 && selector <= 255) return RequestKind{q, static_cast<int>(selector)};
  }
  return std::nullopt;
}

std::string statusText(LibStatus s) {
  // Eight upper-case hex digits, e.g. 0x8007001F gives "8007001F"; statusFromText reads it back.
  return base::format("%08X", static_cast<unsigned>(s));
}

std::optional<LibStatus> statusFromText(const std::string& text) {
  auto v = base::parseHexU32(text);
  if (!v) return std::nullopt;
  return static_cast<LibStatus>(*v);
}

}  // namespace host

}  // namespace camlib
