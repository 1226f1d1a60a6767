/*
 * Presents a UVC camera's video node in kernel-streaming form: a filter with a device path and
 * name, a topology built from its VideoControl descriptors, and a property channel that turns node
 * property requests into extension-unit queries. VideoFilter parses the USB descriptors once at
 * construction. It shares the resulting node list read-only with every AdapterControl and
 * AdapterTopology it hands out, so a node id is the same index in both. enumerateVideoInputDevices
 * pairs each video node with the USB device on its bus path and builds one filter per node.
 */
#include "camlib/host/ks_adapter.h"

#include <limits>

#include "camlib/host/windows_facts.h"

namespace camlib {

namespace host {
namespace {

constexpr uint16_t kTerminalCamera = 0x0201;

// Input terminals of the kTerminalCamera type get the camera-terminal node type and other input
// terminals the generic one; processing and encoding units share the processing type.
Guid nodeTypeOf(const VideoControlEntity& e) {
  using K = VideoControlEntity::Kind;
  switch (e.kind) {
    case K::InputTerminal:
      return e.terminalType == kTerminalCamera ? kNodeTypeVideoCameraTerminal
                                               : kNodeTypeVideoInputTerminal;
    case K::OutputTerminal: return kNodeTypeVideoOutputTerminal;
    case K::SelectorUnit: return kNodeTypeVideoSelector;
    case K::ProcessingUnit:
    case K::EncodingUnit: return kNodeTypeVideoProcessing;
    case K::ExtensionUnit: return kNodeTypeDevSpecific;
  }
  // Reached only when kind holds a value outside the listed enumerators.
  return kNodeTypeVideoProcessing;
}

class AdapterControl final : public KsControl {
 public:
  AdapterControl(std::unique_ptr<XuChannel> channel,
                 std::shared_ptr<const std::vector<TopologyNode>> nodes)
      : channel_(std::move(channel)), nodes_(std::move(nodes)) {}

  // A platform whose driver answers "no such control" when its own first GET_INFO / GET_LEN of a
  // control fails (Linux): for a control the unit declares, that answer means a camera that is
  // not ready yet, as it says elsewhere, so that the callers' retry of "not ready" applies.
  LibStatus declaredControlStatus(LibStatus s, const TopologyNode& node, uint8_t selector) const {
    // Only a not-found answer, on a channel that reports first-use failures as absence, is
    // reconsidered; every other status passes through unchanged.
    if (s != kStatusNotFound || !channel_->firstUseFailureLooksAbsent()) return s;
    // A selector the unit declares in its control bits becomes not-ready; an undeclared one stays
    // not-found.
    return controlDeclared(node.controlBits, selector) ? kStatusNotReady : s;
  }

  LibStatus property(const KSP_NODE& prop, uint32_t propLength, void* data, uint32_t dataLength,
                     uint32_t* bytesReturned) override {
    // bytesReturned is zeroed before the remaining checks, so every later failure reports zero
    // bytes.
    if (propLength < sizeof(KSP_NODE) || !bytesReturned) return E_INVALIDARG;
    *bytesReturned = 0;
    if (!nodes_ || prop.NodeId >= nodes_->size()) return kStatusNotFound;
    const TopologyNode& node = (*nodes_)[prop.NodeId];
    // Only an extension unit whose GUID equals the request's property set takes requests; any
    // other node answers set-not-found.
    if (node.type != kNodeTypeDevSpecific || node.extensionCode != prop.Set) {
      return kStatusSetNotFound;
    }
    // The property id becomes the one-byte control selector, and the data length must fit in 16
    // bits.
    if (prop.Id > 0xFF || dataLength > std::numeric_limits<uint16_t>::max()) return E_INVALIDARG;
    auto selector = static_cast<uint8_t>(prop.Id);
    auto* bytes = static_cast<uint8_t*>(data);
    // Flags must match exactly; any other combination falls through to not-supported.
    if (prop.Flags == (kKsPropertyTypeGet | kKsPropertyTypeTopology)) {
      // A null buffer or a zero length is a length query: GET_LEN's answer is reported in
      // bytesReturned together with kStatusMoreData, so the caller can allocate and ask again.
      if (!bytes || dataLength == 0) {
        uint16_t length = 0;
        LibStatus s = declaredControlStatus(
            channel_->query(node.entityId, selector, XuQuery::GetLen, {}, &length), node, selector);
        if (s != S_OK) return s;
        *bytesReturned = length;
        return kStatusMoreData;
      }
      // GET_CUR reads exactly dataLength bytes; on success the whole buffer counts as returned.
      LibStatus s = declaredControlStatus(
          channel_->query(node.entityId, selector, XuQuery::GetCur,
                          std::span<uint8_t>(bytes, dataLength), nullptr),
          node, selector);
      if (s == S_OK) *bytesReturned = dataLength;
      return s;
    }
    if (prop.Flags == (kKsPropertyTypeSet | kKsPropertyTypeTopology)) {
      // A null buffer with zero length is passed on as an empty SET; only a null buffer with a
      // nonzero length is refused.
      if (!bytes && dataLength != 0) return E_INVALIDARG;
      LibStatus s = declaredControlStatus(
          channel_->query(node.entityId, selector, XuQuery::SetCur,
                          std::span<uint8_t>(bytes, dataLength), nullptr),
          node, selector);
      if (s == S_OK) *bytesReturned = dataLength;
      return s;
    }
    return kStatusNotSupported;
  }

 private:
  std::unique_ptr<XuChannel> channel_;
  std::shared_ptr<const std::vector<TopologyNode>> nodes_;
};

class AdapterTopology final : public KsTopology {
 public:
  explicit AdapterTopology(std::shared_ptr<const std::vector<TopologyNode>> nodes)
      : nodes_(std::move(nodes)) {}
  LibStatus numNodes(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<uint32_t>(nodes_->size());
    return S_OK;
  }
  LibStatus nodeType(uint32_t index, Guid* type) override {
    if (!type) return E_POINTER;
    // Valid indexes run from 0 to the count numNodes reports, minus one.
    if (index >= nodes_->size()) return E_INVALIDARG;
    *type = (*nodes_)[index].type;
    return S_OK;
  }

 private:
  std::shared_ptr<const std::vector<TopologyNode>> nodes_;
};

}  // namespace

std::vector<TopologyNode> topologyNodes(const VideoControlInterface& vc) {
  std::vector<TopologyNode> nodes;
  for (const auto& e : vc.entities) {
    bool terminal = e.kind == VideoControlEntity::Kind::InputTerminal ||
                    e.kind == VideoControlEntity::Kind::OutputTerminal;
    // Streaming terminals are skipped, so node ids are positions among the remaining entities,
    // while entityId keeps the USB id the queries use.
    if (terminal && e.terminalType == kTerminalUsbStreaming) continue;
    nodes.push_back({nodeTypeOf(e), e.id, e.extensionCode, e.controlBits});
  }
  return nodes;
}

VideoFilter::VideoFilter(Backend& backend, VideoNodeFacts node, const UsbDeviceFacts* usb)
    : backend_(backend), node_(std::move(node)) {
  // A node without a USB device gets a virtual path and an empty node list, and hasTopology_ stays
  // false, so queryTopology refuses it.
  if (!usb) {
    devicePath_ = virtualDevicePath(node_.nodePath);
    nodes_ = std::make_shared<const std::vector<TopologyNode>>();
    return;
  }
  devicePath_ = functionDevicePath(*usb, node_.interfaceNumber);
  std::vector<TopologyNode> nodes;
  if (auto parsed = parseDescriptors(usb->descriptors)) {
    for (const auto& vc : parsed.value->configuration.videoControls) {
      // Only the VideoControl interface matching the node's interface number is used. Without a
      // match, or when parsing fails, the list stays empty and every property request answers
      // not-found.
      if (vc.interfaceNumber != node_.interfaceNumber) continue;
      nodes = topologyNodes(vc);
      hasTopology_ = true;
      break;
    }
  }
  nodes_ = std::make_shared<const std::vector<TopologyNode>>(std::move(nodes));
}

LibStatus VideoFilter::friendlyName(std::string& name) const {
  // On a failed name read the stored status is returned and name is left untouched.
  if (node_.nameStatus != S_OK) return node_.nameStatus;
  name = node_.name;
  return S_OK;
}

LibStatus VideoFilter::queryControl(std::shared_ptr<KsControl>& out) {
  out.reset();
  std::unique_ptr<XuChannel> channel;
  // Each call asks the backend for a new channel; the controls handed out share only the node
  // list.
  LibStatus s = backend_.openXu(node_, channel);
  if (s != S_OK) return s;
  // A backend that reports success without giving a channel is answered E_NOINTERFACE.
  if (!channel) return E_NOINTERFACE;
  out = std::make_shared<AdapterControl>(std::move(channel), nodes_);
  return S_OK;
}

LibStatus VideoFilter::queryTopology(std::shared_ptr<KsTopology>& out) {
  out.reset();
  if (!hasTopology_) return E_NOINTERFACE;
  out = std::make_shared<AdapterTopology>(nodes_);
  return S_OK;
}

LibStatus enumerateVideoInputDevices(Backend& backend,
                                     std::vector<std::shared_ptr<VideoFilter>>& out) {
  out.clear();
  std::vector<VideoNodeFacts> nodes;
  LibStatus s = backend.videoNodes(nodes);
  if (s != S_OK) return s;
  // Having no video nodes answers kStatusNodeNotFound with the list empty, before any USB facts
  // are read.
  if (nodes.empty()) return kStatusNodeNotFound;
  std::vector<UsbDeviceFacts> usb;
  s = backend.usbDevices(usb);
  if (s != S_OK) return s;
  for (auto& node : nodes) {
    const UsbDeviceFacts* dev = nullptr;
    for (const auto& d : usb) {
      // An empty usbPath never matches; if several devices share the path, the last one wins, and
      // a node with no match is built without USB facts.
      if (!node.usbPath.empty() && d.busPath == node.usbPath) dev = &d;
    }
    out.push_back(std::make_shared<VideoFilter>(backend, std::move(node), dev));
  }
  return S_OK;
}

}  // namespace host

}  // namespace camlib
