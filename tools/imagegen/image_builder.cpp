// Checks a request against the form's layout, fills the code area and lays the form out.
#include "tools/imagegen/image_builder.h"

#include <cstdio>

#include "devsim/firmware_layout.h"
#include "devsim/secure_signature.h"
#include "tools/imagegen/image_layouts.h"
#include "tools/imagegen/image_signing.h"

namespace imagegen {
namespace {

using detail::FormSpec;

// Uppercase hex with a 0x prefix, e.g. 65536 gives 0x10000; the longest result, 0xFFFFFFFF, needs
// 11 bytes with its NUL.
std::string hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

std::string chipName(int chipCode) {
  return "chip code " + std::to_string(chipCode);
}

// splitmix64: a small, well-mixed, deterministic byte source for the code area.
class CodeFill {
 public:
  explicit CodeFill(uint64_t seed) : state_(seed) {}
  // Each next() call supplies eight bytes, lowest first; a size that is not a multiple of eight
  // uses only the low bytes of the last value, e.g. 10 bytes take two calls.
  void fill(std::vector<uint8_t>& out) {
    for (size_t i = 0; i < out.size(); i += 8) {
      uint64_t v = next();
      for (size_t k = 0; k < 8 && i + k < out.size(); ++k) out[i + k] = uint8_t(v >> (8 * k));
    }
  }

 private:
  // The state advances by a fixed increment and is then mixed, so equal seeds always give equal
  // byte sequences.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t state_;
};

// Empty on success. Length is checked first; bytes 0x80 and above fail whether char is signed
// (below 0x20) or unsigned (above 0x7E).
std::string checkString(std::string_view what, const std::string& text) {
  if (text.size() > devsim::layout::kMaxStringChars) {
    return std::string(what) + " string has " + std::to_string(text.size()) +
           " characters; firmware strings hold at most " +
           std::to_string(devsim::layout::kMaxStringChars);
  }
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) {
      return std::string(what) + " string must be printable ASCII";
    }
  }
  return {};
}

// Returns the first broken rule's message, or an empty string; the order is strings, form
// capabilities, size, then chip-specific options.
std::string checkRequest(const ImageRequest& r, const FormSpec& spec, uint32_t size) {
  std::string form = chipName(r.chipCode) + " form \"" + std::string(spec.name) + "\"";
  const std::string* strings[] = {&r.manufacturer, &r.product, &r.serial};
  const char* names[] = {"manufacturer", "product", "serial"};
  bool anyString = false;
  for (int k = 0; k < 3; ++k) {
    if (std::string e = checkString(names[k], *strings[k]); !e.empty()) return e;
    // Empty strings count as absent, so a form without strings still accepts a request that leaves
    // them empty.
    anyString = anyString || !strings[k]->empty();
  }
  if (anyString && !spec.strings) return form + " images keep no USB strings";
  if (r.subVersion && !spec.subVersion) return form + " images keep no sub-version";
  if ((r.bootloaderVersion || r.bootloaderBcd) && !spec.bootloader) {
    return form + " images carry no module bootloader";
  }
  if (r.bootloaderBcd && *r.bootloaderBcd < devsim::layout::kPlaceholderMinBcd) {
    return "a module bootloader's bcdDevice is at least " +
           hex(devsim::layout::kPlaceholderMinBcd) + ", not " + hex(*r.bootloaderBcd);
  }
  // A zero exactSize, maxSize or sizeStep in the form spec means that rule does not apply.
  if (spec.exactSize && size != spec.exactSize) {
    return form + " images must be exactly " + hex(spec.exactSize) + " bytes, not " + hex(size);
  }
  if (spec.maxSize && size > spec.maxSize) {
    return form + " images must not exceed " + hex(spec.maxSize) + " bytes, not " + hex(size);
  }
  if (spec.sizeStep && size % spec.sizeStep != 0) {
    return form + " images are whole " + std::to_string(spec.sizeStep) + "-byte blocks, not " +
           hex(size) + " bytes";
  }
  // Bounds every form, including those without a maxSize; buildImage resizes the image only after
  // this check.
  if (size > kMaxImageSize) {
    return "size " + hex(size) + " exceeds the largest flash part (" + hex(kMaxImageSize) + ")";
  }
  if (size < spec.minSize) {
    return "size " + hex(size) + " is too small for " + form +
           ": its fixed offsets need at least " + hex(spec.minSize) + " bytes";
  }
  if ((r.signKey || r.extVersion) && r.chipCode != 113) {
    return form + " images carry no signature and no extension version (chip 113 only)";
  }
  // An empty key is reported before a form without code.
  if (r.signKey && (r.signKey->empty() || !detail::codeStart113(spec.name))) {
    return r.signKey->empty() ? std::string("the signing key is empty")
                              : form + " images carry no code to sign";
  }
  if (r.acceptedEntry && (r.chipCode != 113 || spec.name != "boot")) {
    return form + " images have no code entry to mark accepted (chip 113 form \"boot\" only)";
  }
  if (r.extVersion && !detail::hasBootHeader113(spec.name)) {
    return form + " images have no boot header for an extension version";
  }
  if ((r.codeVersion || r.updateEnable) && r.chipCode != 113) {
    return form + " images carry no code version and no update enable (chip 113 only)";
  }
  if (r.codeVersion && !detail::codeStart113(spec.name)) return form + " images carry no code";
  if (r.updateEnable && !detail::hasBootHeader113(spec.name)) {
    return form + " images have no boot header for an update enable";
  }
  if ((r.privacyTable || r.privacyVersion) && (r.chipCode != 113 || spec.name != "boot")) {
    return form + " images keep no privacy table (chip 113 form \"boot\" only)";
  }
  if (r.privacyTable) {
    namespace K = devsim::layout::code;
    const uint32_t at = *r.privacyTable;
    if (at % K::kPrivacyAlign != 0 || at >= K::kPrivacyLimit) {
      return "a privacy table starts at a multiple of " + hex(K::kPrivacyAlign) + " below " +
             hex(K::kPrivacyLimit) + ", not at " + hex(at);
    }
    // The table must follow the form's fixed offsets and leave room for its four-byte version
    // word; at + 4 equal to size still passes.
    if (at < spec.minSize || at + 4 > size) {
      return "a privacy table at " + hex(at) + " needs the code before it (at least " +
             hex(spec.minSize) + " bytes) and its version inside the image (" + hex(size) +
             " bytes)";
    }
  }
  if (r.protectedVersion && (r.chipCode != 110 || spec.name != "prefix")) {
    return form + " images keep no protected-code mark (chip 110 form \"prefix\" only)";
  }
  // Chip 102 writes a string table only when there are strings, so only then must the image reach
  // its end.
  if (r.chipCode == 102 && anyString && size < devsim::layout::g102::kStringTableEnd) {
    return "size " + hex(size) + " is too small for " + chipName(102) +
           " strings: its string table needs at least " +
           hex(devsim::layout::g102::kStringTableEnd) + " bytes";
  }
  return {};
}

// The extension version of a boot header and the signature of the code.
void finish113(const ImageRequest& r, const FormSpec& spec, std::vector<uint8_t>& image) {
  // The extension version defaults to 1 when the request gives none.
  if (detail::hasBootHeader113(spec.name)) {
    ImageWriter(image).be32(devsim::layout::boot::kValue, r.extVersion.value_or(1));
  }
  auto start = detail::codeStart113(spec.name);
  // Without a key the devsim default key signs; the signed range ends at the privacy table if
  // there is one, else at the image end.
  if (start && (r.signKey || detail::alwaysSigned113(spec.name))) {
    detail::signCode113(image, *start, r.privacyTable.value_or(image.size()),
                        r.signKey.value_or(std::string(devsim::kDefaultSignKey)));
  }
  // Written after signing and outside the signed range, which stops at this address.
  if (r.privacyTable) {
    ImageWriter(image).le32(*r.privacyTable, r.privacyVersion.value_or(1));
  }
  // Runs last, once the code and its signature are in place.
  if (r.acceptedEntry) detail::acceptEntry113(image);
}

}  // namespace

// Table order; findForm with an empty name returns the first match, so the default form comes
// first.
std::vector<std::string_view> formsOf(int chipCode) {
  std::vector<std::string_view> names;
  for (const FormSpec& f : detail::allForms()) {
    if (f.chipCode == chipCode) names.push_back(f.name);
  }
  return names;
}

BuildResult buildImage(const ImageRequest& request) {
  BuildResult result;
  // No default form means the chip code has no forms at all.
  if (!detail::defaultForm(request.chipCode)) {
    result.error = "no firmware images for " + chipName(request.chipCode) + " (chip codes " +
                   std::to_string(kFirstChipCode) + " to " + std::to_string(kLastChipCode) + ")";
    return result;
  }
  const FormSpec* spec = detail::findForm(request.chipCode, request.form);
  if (!spec) {
    std::string known;
    // Joins the chip's form names with commas for the message.
    for (std::string_view f : formsOf(request.chipCode))
      known += (known.empty() ? "" : ", ") + std::string(f);
    result.error =
        chipName(request.chipCode) + " has no form \"" + request.form + "\" (forms: " + known + ")";
    return result;
  }
  // An explicit size wins; otherwise a privacy table gives its address plus kPrivacyTableBytes,
  // else the form's default size.
  uint32_t size = request.size.value_or(
      request.privacyTable ? *request.privacyTable + devsim::layout::code::kPrivacyTableBytes
                           : spec->defaultSize);
  // Checked before resize, so a refused request allocates nothing and the size is at most
  // kMaxImageSize.
  result.error = checkRequest(request, *spec, size);
  if (!result.ok()) return result;

  result.image.resize(size);
  // Shifts bind tighter than xor: seed 1, chip 113, size 0x10000 gives 0x100000000 ^ 0x710000 ^
  // 0x10000 = 0x100700000.
  uint64_t seed = uint64_t(request.seed) << 32 ^ uint64_t(request.chipCode) << 16 ^ size;
  // The layout then overwrites only its own fields, and the rest stays pseudo-random.
  CodeFill(seed).fill(result.image);

  detail::Identity id;
  id.vid = request.vid;
  id.pid = request.pid;
  id.bcd = request.bcdDevice;
  id.sub = request.subVersion.value_or(0);
  id.strings = {request.manufacturer, request.product, request.serial};
  id.bootloaderVersion = request.bootloaderVersion.value_or(kDefaultBootloaderVersion);
  id.bootloaderBcd = request.bootloaderBcd.value_or(kDefaultBootloaderBcd);
  // Falls back to id.sub, set above, which itself defaults to 0.
  id.codeVersion = request.codeVersion.value_or(id.sub);
  id.updateEnable = request.updateEnable.value_or(1);
  // Zero tells the layout there is no privacy table.
  id.codeEnd = request.privacyTable.value_or(0);
  id.protectedVersion = request.protectedVersion;
  ImageWriter writer(result.image);
  detail::layOut(writer, *spec, id);
  // Runs after layOut because it writes into and signs the laid-out bytes.
  if (request.chipCode == 113) finish113(request, *spec, result.image);
  // The partial image is discarded, so ok() is false and no bytes are returned.
  if (writer.overflowed()) {
    result.image.clear();
    result.error = "internal: the layout of " + chipName(request.chipCode) + " form \"" +
                   std::string(spec->name) + "\" does not fit " + hex(size) + " bytes";
  }
  return result;
}

}  // namespace imagegen
