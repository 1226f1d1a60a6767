/*
 * Builds the USB descriptors of the simulated camera as byte vectors. A small Writer appends
 * little-endian fields, and length fields that cover later bytes are written as zero and then
 * patched once the bytes behind them exist. buildConfigurationDescriptor lays out optional
 * placeholder interfaces, the association, the VideoControl interface with its topology, the
 * interrupt endpoint and the VideoStreaming interface. The unit ids it uses come from
 * assignUnitIds, so the vendor unit can take any id while the other units fill the lowest free
 * ones.
 */
#include "devsim/descriptors.h"

#include <bit>

#include "base/bytes.h"

namespace devsim {

const UnitGuid kVendorUnitGuid1 = {0x82, 0x06, 0x61, 0x63, 0x70, 0x50, 0xAB, 0x49,
                                   0xB8, 0xCC, 0xB3, 0x85, 0x5E, 0x8D, 0x22, 0x1D};
const UnitGuid kVendorUnitGuid2 = {0x99, 0x1D, 0x5A, 0x7D, 0x32, 0x5B, 0x8B, 0x42,
                                   0x8C, 0xAD, 0x67, 0x1B, 0x8A, 0x65, 0xF3, 0x7A};
// {5E1F3A2C-8B47-4D61-9F0E-2C7A11D4B390}
const UnitGuid kOtherUnitGuid = {0x2C, 0x3A, 0x1F, 0x5E, 0x47, 0x8B, 0x61, 0x4D,
                                 0x9F, 0x0E, 0x2C, 0x7A, 0x11, 0xD4, 0xB3, 0x90};

namespace {

// Descriptor types and UVC subtypes.
constexpr uint8_t kTypeDevice = 0x01;
constexpr uint8_t kTypeConfiguration = 0x02;
constexpr uint8_t kTypeInterface = 0x04;
constexpr uint8_t kTypeEndpoint = 0x05;
constexpr uint8_t kTypeAssociation = 0x0B;
constexpr uint8_t kTypeCsInterface = 0x24;
constexpr uint8_t kTypeCsEndpoint = 0x25;
constexpr uint8_t kVcHeader = 0x01;
constexpr uint8_t kVcInputTerminal = 0x02;
constexpr uint8_t kVcOutputTerminal = 0x03;
constexpr uint8_t kVcProcessingUnit = 0x05;
constexpr uint8_t kVcExtensionUnit = 0x06;
constexpr uint8_t kVsInputHeader = 0x01;
constexpr uint8_t kVsFormatUncompressed = 0x04;
constexpr uint8_t kVsFrameUncompressed = 0x05;
constexpr uint8_t kVsColorFormat = 0x0D;
constexpr uint8_t kClassVideo = 0x0E;
constexpr uint8_t kSubclassControl = 0x01;
constexpr uint8_t kSubclassStreaming = 0x02;

// Appends fields in little-endian order. patch16 overwrites two bytes already written and needs at
// + 2 within size().
class Writer {
 public:
  void u8(uint8_t v) { bytes_.push_back(v); }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(v >> 16));
  }
  void bytes(std::span<const uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  size_t size() const { return bytes_.size(); }
  void patch16(size_t at, uint16_t v) { base::putLe16(bytes_.data() + at, v); }
  // Moves the bytes out, leaving the writer empty.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

void interfaceDescriptor(Writer& w, uint8_t number, uint8_t endpoints, uint8_t cls,
                         uint8_t subclass) {
  w.u8(9);
  w.u8(kTypeInterface);
  w.u8(number);
  w.u8(0);  // alternate setting
  w.u8(endpoints);
  w.u8(cls);
  w.u8(subclass);
  w.u8(0);  // protocol
  w.u8(0);  // string
}

void extensionUnit(Writer& w, uint8_t id, uint8_t source, const UnitGuid& guid, uint32_t controls) {
  // 29 bytes: a 24-byte base, one source id and four bytes of control bitmap.
  w.u8(24 + 1 + 4);  // one input pin, four control bytes
  w.u8(kTypeCsInterface);
  w.u8(kVcExtensionUnit);
  w.u8(id);
  w.bytes(guid);
  // The number of controls is the count of set bits, so vendorControls 0x00000006 (controls 2 and
  // 3) gives 2.
  w.u8(static_cast<uint8_t>(std::popcount(controls)));
  w.u8(1);  // input pins
  w.u8(source);
  w.u8(4);  // control size
  w.u32(controls);
  w.u8(0);  // string
}

}  // namespace

// For example, vendor id 2 gives input 1, processing 3, other 4 and output 5, while vendor id 9
// gives 1, 2, 3 and 4. After a skip next moves past the vendor id, so it can never be handed out
// twice.
UnitIds assignUnitIds(uint8_t vendorUnitId) {
  UnitIds ids;
  ids.vendorUnit = vendorUnitId;
  uint8_t next = 1;
  auto take = [&]() {
    if (next == vendorUnitId) ++next;
    return next++;
  };
  ids.inputTerminal = take();
  ids.processingUnit = take();
  ids.otherUnit = take();
  ids.outputTerminal = take();
  return ids;
}

// The device descriptor declares USB 2.0, the miscellaneous class with interface association
// (0xEF, 0x02, 0x01), a 64-byte control endpoint and one configuration. VID, PID and bcdDevice are
// then written little-endian over the zero placeholders.
std::array<uint8_t, 18> buildDeviceDescriptor(const DeviceDescriptorFields& f) {
  std::array<uint8_t, 18> d = {
      18, kTypeDevice,         0x00,           0x02,          0xEF, 0x02, 0x01, 0x40, 0, 0, 0, 0, 0,
      0,  f.manufacturerIndex, f.productIndex, f.serialIndex, 1};
  base::putLe16(&d[8], f.vid);
  base::putLe16(&d[10], f.pid);
  base::putLe16(&d[12], f.bcdDevice);
  return d;
}

std::vector<uint8_t> buildConfigurationDescriptor(const ConfigurationLayout& layout) {
  const UnitIds& ids = layout.units;
  const uint8_t vc = layout.videoControlInterface;
  const uint8_t vs = static_cast<uint8_t>(vc + 1);
  Writer w;
  w.u8(9);
  w.u8(kTypeConfiguration);
  w.u16(0);  // total length, patched below
  // The placeholder interfaces, VideoControl and VideoStreaming give vc + 2 interfaces.
  w.u8(static_cast<uint8_t>(vc + 2));
  w.u8(1);     // configuration value
  w.u8(0);     // string
  w.u8(0x80);  // bus powered
  // The maximum power field counts units of 2 mA.
  w.u8(250);   // 500 mA
  // Interfaces 0 to vc - 1 are vendor-specific interfaces with no endpoints. With vc = 0 none are
  // written.
  for (uint8_t i = 0; i < vc; ++i) interfaceDescriptor(w, i, 0, 0xFF, 0x00);

  // Interface association of the video function.
  w.u8(8);
  w.u8(kTypeAssociation);
  w.u8(vc);
  w.u8(2);
  w.u8(kClassVideo);
  w.u8(0x03);  // video interface collection
  w.u8(0x00);
  w.u8(0);

  interfaceDescriptor(w, vc, 1, kClassVideo, kSubclassControl);
  const size_t vcHeader = w.size();
  w.u8(13);
  w.u8(kTypeCsInterface);
  w.u8(kVcHeader);
  w.u16(0x0110);  // UVC 1.1
  w.u16(0);       // class-specific length, patched below
  w.u32(48000000);
  w.u8(1);
  // The VideoStreaming interface belonging to this VideoControl interface is always vc + 1.
  w.u8(vs);

  // Camera input terminal.
  w.u8(18);
  w.u8(kTypeCsInterface);
  w.u8(kVcInputTerminal);
  w.u8(ids.inputTerminal);
  w.u16(0x0201);  // camera sensor
  w.u8(0);
  w.u8(0);
  w.u16(0);
  w.u16(0);
  w.u16(0);
  w.u8(3);
  w.u8(0x0A);  // auto exposure mode, exposure time (absolute)
  w.u8(0x00);
  w.u8(0x00);

  // Processing unit.
  w.u8(12);
  w.u8(kTypeCsInterface);
  w.u8(kVcProcessingUnit);
  w.u8(ids.processingUnit);
  w.u8(ids.inputTerminal);
  w.u16(0);
  w.u8(2);
  w.u16(0x0003);  // brightness, contrast
  w.u8(0);
  w.u8(0);

  // The chain runs input terminal, processing unit, other extension unit, vendor unit, output
  // terminal. Each unit's source is the one before it.
  extensionUnit(w, ids.otherUnit, ids.processingUnit, kOtherUnitGuid, layout.otherControls);
  extensionUnit(w, ids.vendorUnit, ids.otherUnit, layout.vendorGuid, layout.vendorControls);

  // Output terminal (USB streaming).
  w.u8(9);
  w.u8(kTypeCsInterface);
  w.u8(kVcOutputTerminal);
  w.u8(ids.outputTerminal);
  w.u16(0x0101);
  w.u8(0);
  w.u8(ids.vendorUnit);
  w.u8(0);
  // The class-specific length covers the header through the output terminal and is placed at
  // offset 5 of the header. It excludes the endpoint that follows.
  w.patch16(vcHeader + 5, static_cast<uint16_t>(w.size() - vcHeader));

  // Status interrupt endpoint.
  w.u8(7);
  w.u8(kTypeEndpoint);
  // The interrupt endpoint is IN endpoint 3, with 16-byte packets and a bInterval of 8.
  w.u8(0x83);
  w.u8(0x03);
  w.u16(16);
  w.u8(8);
  w.u8(5);
  w.u8(kTypeCsEndpoint);
  w.u8(0x03);  // interrupt
  w.u16(16);

  // VideoStreaming: one uncompressed YUY2 format, 640x480 at 30 frames per second, bulk.
  interfaceDescriptor(w, vs, 1, kClassVideo, kSubclassStreaming);
  // The input header's total length at offset 4 covers the header, format, frame and
  // color-matching descriptors.
  const size_t vsHeader = w.size();
  w.u8(14);
  w.u8(kTypeCsInterface);
  w.u8(kVsInputHeader);
  w.u8(1);
  w.u16(0);  // patched below
  w.u8(0x81);
  w.u8(0);
  w.u8(ids.outputTerminal);
  w.u8(0);
  w.u8(0);
  w.u8(0);
  w.u8(1);
  w.u8(0);
  static constexpr uint8_t kYuy2[16] = {0x59, 0x55, 0x59, 0x32, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  w.u8(27);
  w.u8(kTypeCsInterface);
  w.u8(kVsFormatUncompressed);
  w.u8(1);  // format index
  w.u8(1);  // frames
  w.bytes(kYuy2);
  w.u8(16);  // bits per pixel
  w.u8(1);   // default frame
  w.u8(0);
  w.u8(0);
  w.u8(0);
  w.u8(0);
  w.u8(30);
  w.u8(kTypeCsInterface);
  w.u8(kVsFrameUncompressed);
  w.u8(1);
  w.u8(0);
  w.u16(640);
  w.u16(480);
  // The bit rate is 640 × 480 × 16 × 30 = 147,456,000 bits per second, which still fits in 32
  // bits. The frame buffer is 640 × 480 × 2 = 614,400 bytes.
  w.u32(640 * 480 * 16 * 30);
  w.u32(640 * 480 * 16 * 30);
  w.u32(640 * 480 * 2);
  // Intervals are in 100 ns units, so 333333 is about 33.3 ms, or 30 frames per second.
  w.u32(333333);
  w.u8(1);
  w.u32(333333);
  w.u8(6);
  w.u8(kTypeCsInterface);
  w.u8(kVsColorFormat);
  w.u8(1);
  w.u8(1);
  w.u8(4);
  w.patch16(vsHeader + 4, static_cast<uint16_t>(w.size() - vsHeader));
  w.u8(7);
  w.u8(kTypeEndpoint);
  // The bulk streaming endpoint is IN endpoint 1 with 512-byte packets, matching the endpoint
  // named in the input header.
  w.u8(0x81);
  w.u8(0x02);  // bulk
  w.u16(512);
  w.u8(0);

  // The total length is patched last, once every descriptor is written.
  w.patch16(2, static_cast<uint16_t>(w.size()));
  return w.take();
}

}  // namespace devsim
