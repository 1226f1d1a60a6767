#include "tests/umockdev/harness/uvc_driver.h"

#include <linux/usb/video.h>

#include <cerrno>

#include "devsim/uvc.h"

namespace umock {
namespace {

constexpr uint8_t kInterfaceDescriptor = 4;
constexpr uint8_t kClassSpecificInterface = 0x24;
constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 0x01;
constexpr uint8_t kExtensionUnitSubtype = 0x06;
// GET_INFO bits: the control takes GET and SET requests.
constexpr uint8_t kInfoGetSet = 0x03;

struct StatusErrno {
  uint32_t status;
  int err;
};

// Device answers and the errno the kernel reports for them: a request error the camera reports
// after a stall (UVC request error codes: 1 not ready, 2 wrong state, 4 out of range, 8 invalid
// value) or what the USB core reports for the transfer.
constexpr StatusErrno kStatusErrnos[] = {
    {0x80070015u, EBUSY},      // not ready
    {0x8007001Fu, ENODEV},     // gone
    {0x80070490u, EPIPE},      // stall without a usable error code
    {0x80070032u, EPIPE},      // request not supported: a stall
    {0x80070057u, EINVAL},     // invalid value
    {0x80070005u, EACCES},     // wrong state
    {0x80070079u, ETIMEDOUT},  // the transfer timed out
    {0x8007045Du, EIO},        // I/O error
    {0x8007007Au, EOVERFLOW},  // babble: more data than asked for
};

}  // namespace

bool ExtensionUnit::hasControl(uint8_t selector) const {
  if (selector == 0) return false;
  size_t bit = selector - 1u;
  return bit / 8 < bmControls.size() && (bmControls[bit / 8] >> (bit % 8) & 1) != 0;
}

std::vector<ExtensionUnit> extensionUnits(std::span<const uint8_t> d, uint8_t interfaceNumber) {
  std::vector<ExtensionUnit> units;
  if (d.size() < 18) return units;
  bool inVideoControl = false;
  for (size_t at = 18; at + 2 <= d.size();) {
    const size_t length = d[at];
    if (length < 2 || at + length > d.size()) break;
    const uint8_t type = d[at + 1];
    if (type == kInterfaceDescriptor && length >= 9) {
      inVideoControl = d[at + 2] == interfaceNumber && d[at + 5] == kVideoClass &&
                       d[at + 6] == kVideoControlSubclass;
    } else if (inVideoControl && type == kClassSpecificInterface && length >= 24 &&
               d[at + 2] == kExtensionUnitSubtype) {
      const size_t pins = d[at + 21];
      const size_t sizeAt = at + 22 + pins;
      if (sizeAt < at + length) {
        const size_t controlSize = d[sizeAt];
        if (sizeAt + 1 + controlSize <= at + length) {
          units.push_back({d[at + 3], std::vector<uint8_t>(d.begin() + sizeAt + 1,
                                                           d.begin() + sizeAt + 1 + controlSize)});
        }
      }
    }
    at += length;
  }
  return units;
}

int errnoForDeviceStatus(int32_t status, bool inFlight) {
  if (status == devsim::kStatusOk) return 0;
  if (status == devsim::kStatusGone) return inFlight ? EPROTO : ENODEV;
  for (const auto& e : kStatusErrnos) {
    if (e.status == static_cast<uint32_t>(status)) return e.err;
  }
  return EPROTO;  // any other failed transfer
}

int UvcDriverModel::query(uint8_t unit, uint8_t selector, uint8_t query, std::span<uint8_t> data,
                          const std::function<int(int32_t)>& deviceErrno) {
  const ExtensionUnit* xu = nullptr;
  for (const auto& u : units_) {
    if (u.id == unit) xu = &u;
  }
  if (!xu || !xu->hasControl(selector)) return ENOENT;
  // First use of a control: the driver asks its length (and its GET/SET support, which our
  // cameras do not report: every control takes both). A failure leaves it unknown: ENOENT.
  auto key = std::make_pair(unit, selector);
  auto known = sizes_.find(key);
  if (known == sizes_.end()) {
    uint8_t le[2] = {0, 0};
    if (device_(unit, selector, UVC_GET_LEN, le) != devsim::kStatusOk) return ENOENT;
    known = sizes_.emplace(key, static_cast<uint16_t>(le[0] | le[1] << 8)).first;
  }
  size_t expected = 0;
  switch (query) {
    case UVC_GET_CUR:
    case UVC_SET_CUR:
    case UVC_GET_MIN:
    case UVC_GET_MAX:
    case UVC_GET_DEF:
    case UVC_GET_RES: expected = known->second; break;
    case UVC_GET_LEN: expected = 2; break;
    case UVC_GET_INFO: expected = 1; break;
    default: return EINVAL;
  }
  if (data.size() != expected) return ENOBUFS;
  if (query == UVC_GET_INFO) {
    data[0] = kInfoGetSet;
    return 0;
  }
  if (query != UVC_GET_CUR && query != UVC_SET_CUR && query != UVC_GET_LEN) {
    return deviceErrno(static_cast<int32_t>(0x80070032u));  // the cameras stall the others
  }
  return deviceErrno(device_(unit, selector, query, data));
}

}  // namespace umock
