// The events of a trace as JSON: the platform's facts (USB devices, video nodes) and the
// extension-unit requests, in short keys and hex bytes so that a whole update stays small.
//
//   {"k":"usb","d":[{"p":"1-3.2","up":"1-3","bus":1,"port":2,"id":"1bcf:2c99:0102",
//                    "ds":"1201...","s":{"1":"Maker","2":"Camera"}}, ...]}
//   {"k":"usb","same":1}                 the same devices as the scan before
//   {"k":"nodes","v":[{"n":"/dev/video0","u":"1-3.2","i":0,"nm":"Camera"}]}
//   {"k":"plug","add":["/dev/video0 1-3.2"],"rm":[...]}   what changed since the scan before
//   {"k":"open","n":"/dev/video0","c":1}                  "st" when it failed, "c" the channel
//   {"set":2,"c":1,"u":4,"d":"1001","t":180}              an extension-unit request
//
// A request: its kind "get" (GET_CUR), "set" (SET_CUR) or "len" (GET_LEN) as the key of the
// control selector; "c" the channel and "u" the unit, both left out when the same as in the
// request before; "d" the bytes sent (set) or received (get); "l" the length answered (len);
// "st" the status when not 0 (hex); "t" its duration in µs when not 0.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "camlib/host/backend.h"

namespace camlib {

namespace host {

nlohmann::json usbDeviceToJson(const UsbDeviceFacts& d, bool keepSerial);
std::optional<UsbDeviceFacts> usbDeviceFromJson(const nlohmann::json& j);
nlohmann::json videoNodeToJson(const VideoNodeFacts& n);
std::optional<VideoNodeFacts> videoNodeFromJson(const nlohmann::json& j);

const char* queryName(XuQuery q);  // "get", "set", "len"
// The kind of a request event and its selector; nullopt for other events.
struct RequestKind {
  XuQuery query;
  int selector;
};
std::optional<RequestKind> requestKind(const nlohmann::json& event);

std::string statusText(LibStatus s);  // "8007001F"
std::optional<LibStatus> statusFromText(const std::string& text);

// The text put in place of a serial number when serials are not kept.
inline constexpr char kRedactedSerial[] = "(serial not recorded)";

// Reads a member without throwing: the fallback when absent or of another type.
std::string stringMember(const nlohmann::json& j, const char* key, const std::string& fallback = "");
int64_t intMember(const nlohmann::json& j, const char* key, int64_t fallback = 0);

}  // namespace host

}  // namespace camlib
