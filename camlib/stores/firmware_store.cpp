#include "camlib/stores/firmware_store.h"

#include <cstring>
#include <vector>

#include "camlib/camera_data.h"
#include "camlib/common/lib_guard.h"
#include "camlib/cores/otp_directory.h"
#include "camlib/cores/store_registers.h"
#include "camlib/flash/flash_composite.h"
#include "camlib/flash/flash_access.h"
#include "camlib/flash/image_layout.h"
#include "camlib/store_read.h"

namespace camlib::stores {

namespace {

namespace R = store_registers;

constexpr uint32_t kBankWindow = 0x10000;    // chip 111's block reads see one 64 KB bank
constexpr uint32_t kOtpBytes = 0x4000;       // chip 114: 4096 words of cells, the directory last
constexpr uint32_t kEepromBytes = 0x10000;   // what the 16-bit run address of 0x16:0x17 reaches
constexpr uint32_t kModuleBytes = 0x40000;   // the module's parallel flash
constexpr uint32_t kModuleProbe = 64;        // one dump packet
constexpr uint32_t kModuleMark = 0x2000;     // "KUN": the module's main code is committed
constexpr uint32_t kModuleHead = kModuleMark + kModuleProbe;  // the bootloader and the mark
constexpr uint8_t kModuleResetJump = 0x02;   // the first byte of a module's bootloader
constexpr uint8_t kBusyFlag = 0x10;          // of chip 114's mode register

constexpr Store kSerialFlash{Kind::kSerialFlash, "spi_flash", 0, true,
                             "the serial flash through the block reads"};
constexpr Store kBankedFlash{Kind::kBankedFlash, "spi_flash", 0, true,
                             "the serial flash through the 64 KB bank window of register 0x2C09"};
constexpr Store kOtp{Kind::kOtp, "otp", kOtpBytes, false,
                     "the OTP cells behind port 0x99 (burnt bits cannot be erased)"};
constexpr Store kEeprom{Kind::kEeprom, "eeprom", kEepromBytes, true,
                        "the serial EEPROM behind port 0x88"};
constexpr Store kModuleFlash{Kind::kModuleFlash, "module_flash", kModuleBytes, false,
                             "the module's parallel flash through its dump (controls 22 and 23)"};

ExtContext* extOf(camera& cam) { return cam.hand ? cam.hand->extOwner.get() : nullptr; }

Store sized(Store s, uint32_t size) {
  s.size = size;
  return s;
}

// Chip 114 boots from the store its strap selects; the mode register starts with it.
std::optional<uint8_t> strappedStore(camera& cam) {
  uint8_t mode = 0;
  if (cam.GetASICRegister(R::kMode, &mode) != S_OK) return std::nullopt;
  return static_cast<uint8_t>(mode & ~kBusyFlag);
}

bool moduleAnswers(camera& cam) {
  std::vector<uint8_t> probe(kModuleProbe);
  return BasicUploadMCM(extOf(cam), probe.data(), probe.size(), 0, 0, kModuleProbe,
                        ProgressCallback()) == S_OK;
}

// A module's flash begins with its bootloader's reset jump, and a module image's main code is
// committed by its mark behind the bootloader; a 108 without a module dumps its serial flash.
bool moduleHoldsFirmware(camera& cam) {
  std::vector<uint8_t> head(kModuleHead);
  if (BasicUploadMCM(extOf(cam), head.data(), head.size(), 0, 0, kModuleHead, ProgressCallback()) !=
      S_OK) {
    return false;
  }
  return head[0] == kModuleResetJump || std::memcmp(&head[kModuleMark], "KUN", 3) == 0;
}

// Chip 114's stores are claimed through the busy flag of the mode register, as the downloads
// and the sub-version read do, and given back with the port on the flash.
class StoreClaim {
 public:
  explicit StoreClaim(ExtContext* ext) : ext_(ext) {}
  ~StoreClaim() {
    if (!claimed_) return;
    (void)WriteAsicRegister(ext_, R::kPort, 0x00);  // a failed give-back leaves the next boot to clear it
    (void)WriteAsicRegister(ext_, R::kMode, mode_);
  }
  [[nodiscard]] LibStatus claim() {
    uint8_t value = 0;
    LibStatus s = ReadAsicRegister(ext_, R::kMode, &value);
    if (s != S_OK) return s;
    if (value & kBusyFlag) return kStatusDownloadStopped;  // another host holds it
    mode_ = value;
    s = WriteAsicRegister(ext_, R::kMode, static_cast<uint8_t>(value | kBusyFlag));
    claimed_ = s == S_OK;
    return s;
  }

 private:
  ExtContext* ext_;
  uint8_t mode_ = 0;
  bool claimed_ = false;
};

LibStatus readOtp(ExtContext* ext, uint8_t* out, ProgressCallback& progress) {
  StoreClaim claim(ext);
  LibStatus s = claim.claim();
  if (s != S_OK) return s;
  uint8_t kept = 0;
  s = R::PowerUpOtp(ext, &kept);
  if (s != S_OK) return s;
  constexpr uint32_t kWordsPerRun = R::kRunBytes / 4;
  for (uint32_t at = 0; s == S_OK && at < kOtpBytes; at += R::kRunBytes) {
    if (progress) progress(static_cast<int32_t>(at));
    s = R::ReadRun(ext, static_cast<uint16_t>(at / R::kRunBytes * kWordsPerRun), out + at);
  }
  const LibStatus down = R::PowerDownOtp(ext, kept);
  return s != S_OK ? s : down;
}

LibStatus readEeprom(ExtContext* ext, uint8_t* out, ProgressCallback& progress) {
  StoreClaim claim(ext);
  LibStatus s = claim.claim();
  if (s != S_OK) return s;
  if (progress) progress(0);
  return R::ReadEepromRuns(ext, out, kEepromBytes / R::kRunBytes);
}

// The sectors through the core's sector read, which selects chip 111's bank beyond 64 KB.
LibStatus readBanked(camera& cam, const Store& store, uint8_t flashType, uint8_t* out,
                     ProgressCallback& progress) {
  MyCoreExtBase* core = cam.hand->SelectedCore();
  if (!core) return E_POINTER;
  if (store.size % flash_xu::kSectorSize != 0) return E_INVALIDARG;  // whole sectors only
  for (uint32_t at = 0; at < store.size; at += flash_xu::kSectorSize) {
    if (progress) progress(static_cast<int32_t>(at));
    const LibStatus s = core->Upload_Sector(out + at, at / flash_xu::kSectorSize, flashType);
    if (s != S_OK) return s;
  }
  return S_OK;
}

}  // namespace

std::vector<Store> CameraStores(camera& cam, const FlashFacts& flash, const char** why) {
  uint8_t code = 0;
  char variant = 0;
  if (!cam.IdentifiedChip(&code, &variant)) {
    *why = "the camera's chip is not identified";
    return {};
  }
  const bool flashKnown = flash.flashType != 0 && flash.flashSize != 0;
  std::vector<Store> stores;
  if (code == 114) {
    const std::optional<uint8_t> strap = strappedStore(cam);
    if (!strap) {
      *why = "chip 114's store register cannot be read";
      return {};
    }
    if (*strap == R::kModeOtp) stores.push_back(kOtp);
    if (*strap == R::kModeEeprom) stores.push_back(kEeprom);
    if (flashKnown) stores.push_back(sized(kSerialFlash, flash.flashSize));
    if (*strap != R::kModeOtp) stores.push_back(kOtp);
    if (*strap != R::kModeEeprom) stores.push_back(kEeprom);
    return stores;
  }
  if (!flashKnown) {
    *why = "the camera's flash part is not known";
    return {};
  }
  if (code == 111 && flash.flashSize > kBankWindow) {
    stores.push_back(sized(kBankedFlash, flash.flashSize));
  } else {
    stores.push_back(sized(kSerialFlash, flash.flashSize));
  }
  if (code == 108 && moduleAnswers(cam)) stores.push_back(kModuleFlash);
  return stores;
}

std::optional<Store> FindStore(const std::vector<Store>& stores, std::string_view name) {
  for (const Store& s : stores)
    if (s.name == name) return s;
  return std::nullopt;
}

const char* RestoreRefusal(camera& cam, const std::vector<Store>& stores,
                           std::span<const uint8_t> backup) {
  if (FindStore(stores, "module_flash") && moduleHoldsFirmware(cam)) {
    return "the camera's firmware is in its module's flash, which only a module image writes: a "
           "backup of its serial flash cannot bring it back";
  }
  uint8_t code = 0;
  char variant = 0;
  uint8_t type = 0;
  if (cam.IdentifiedChip(&code, &variant) && code == 113 &&
      GetFWType(backup.data(), &type, static_cast<uint32_t>(backup.size()), code) == S_OK &&
      (type == 2 || type == 3)) {
    return "the backup holds a boot header: the download keeps the camera's boot header and "
           "extension code and writes a code into the entry the chip does not run, so a whole "
           "store cannot be written back through it";
  }
  return nullptr;
}

LibStatus ReadStore(camera& cam, const Store& store, const FlashFacts& flash, uint8_t* out,
                    ProgressCallbackWithUser progress, void* user) {
  static const char* const kName = "camlib::stores::ReadStore";
  LIB_LOG_IN(kName);
  LIB_GUARD_PARAM(!out);
  LIB_GUARD_HAND(cam.hand);
  ExtContext* ext = cam.hand->extOwner.get();
  LIB_GUARD_EXT(ext);
  ProgressCallback report = progress ? ProgressCallback(progress, user) : ProgressCallback();
  LibStatus s = S_OK;
  switch (store.kind) {
    case Kind::kSerialFlash:
      s = ReadSerialFlash(cam, flash.flashType, out, store.size, progress, user);
      break;
    case Kind::kBankedFlash:
      s = readBanked(cam, store, flash.flashType, out, report);
      break;
    case Kind::kOtp:
      s = readOtp(ext, out, report);
      break;
    case Kind::kEeprom:
      s = readEeprom(ext, out, report);
      break;
    case Kind::kModuleFlash:
      s = BasicUploadMCM(ext, out, store.size, 0, 0, store.size, report);
      break;
  }
  LIB_LOG_OUT(kName);
  return s;
}

}  // namespace camlib::stores
