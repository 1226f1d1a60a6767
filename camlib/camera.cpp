/*
 * Wraps one camera connection in a handle that owns its per-connection data, hand (a kData), from
 * construction until closeContext. Nearly every query or control method first asks the patch table
 * by the method's own name and returns the patch's answer when one is given. Otherwise it checks
 * its arguments and hand, then passes the call to the core that hand->SelectedCore() picks,
 * returning E_POINTER when there is none. The chip identity comes from the ExtContext that kData
 * creates lazily, and the chip queries fail while its chipCode is kChipCodeUnknown.
 */
#include "camlib/camera.h"

#include <initializer_list>

#include "camlib/camera_data.h"
#include "camlib/chips/registers.h"
#include "camlib/patch_table.h"

namespace camlib {

namespace {

constexpr uint16_t kSpecialVid = 0x2E7B;
constexpr uint16_t kSpecialPid = 0x2CEC;

}  // namespace

camera::camera() {
  hand = new kData();
  ApplySavedLogSettings();
}

// The patch module is unloaded before hand is deleted. closeContext leaves hand null, so
// afterwards the methods that check hand return E_POINTER instead of touching freed data.
camera::~camera() {
  if (GetPatchTable().ModuleLoaded()) GetPatchTable().Unload();
  closeContext();
}

void camera::closeContext() {
  delete hand;
  hand = nullptr;
}

// A null callback is ignored: it is neither saved nor passed to the logger, so the current
// callback stays. Otherwise it is saved and also set on the current logger.
void camera::SetLogCallback(LogCallback callback) {
  if (!callback) return;
  SetSavedLogCallback(callback);
  GetDebugMessage()->SetLogCallback(callback);
}

void camera::SetLogLevel(int32_t mask) {
  SetSavedLogLevel(mask);
  GetDebugMessage()->SetLogLevel(mask);
}

camera::kData::kData() = default;

camera::kData::~kData() {
  // The logger is re-created on its next use.
  DeleteDebugMessage();
  ReleaseInterfaces();
}

// The ExtContext is created only on the first call. Later calls return the same object, and ext is
// pointed at it each time.
ExtContext* camera::kData::EnsureExt() {
  if (!extOwner) extOwner = std::make_unique<ExtContext>();
  ext = extOwner.get();
  return ext;
}

void camera::kData::ReleaseInterfaces() {
  filter.reset();
  topology.reset();
  // extOwner is not reset here, only its control released, so the ExtContext object and its chip
  // fields last until kData is destroyed.
  if (extOwner) extOwner->ReleaseControl();
}

LibStatus camera::GetASICRegister(uint16_t address, uint8_t* value) {
  static const char* const kName = "camera::GetASICRegister";
  // Here hand is checked before the patch table is consulted. Most other methods below consult the
  // table first.
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  LibStatus r = ConsultPatch(kName, {0, address, PatchArg(value)});
  if (r != kNoPatch) return r;
  MyCoreExtBase* c = hand->SelectedCore();
  if (!c) return E_POINTER;
  return c->GetASICRegister(address, value);
}

LibStatus camera::SetASICRegister(uint16_t address, uint8_t value) {
  static const char* const kName = "camera::SetASICRegister";
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  LibStatus r = ConsultPatch(kName, {0, address, value});
  if (r != kNoPatch) return r;
  MyCoreExtBase* c = hand->SelectedCore();
  if (!c) return E_POINTER;
  return c->SetASICRegister(address, value);
}

LibStatus camera::GetSubVersion(uint8_t* out) {
  static const char* const kName = "camera::GetSubVersion";
  LibStatus r = ConsultPatch(kName, {PatchArg(out)});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!out) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  // Cores read up to four bytes; the caller's place holds the two of the sub-version.
  uint8_t read[4] = {};
  MyCoreExtBase* c = hand->SelectedCore();
  LibStatus s = c ? c->GetSubVersion(read) : E_POINTER;
  if (s != S_OK) return s;
  // Only bytes 0 and 1 reach the caller. For example, read {0x01, 0x23, …} gives out {0x01, 0x23}
  // and logs "SubVer : 0x0123".
  out[0] = read[0];
  out[1] = read[1];
  LIB_LOG(kLogInf, "SubVer : 0x%02X%02X\r\n", out[0], out[1]);
  return S_OK;
}

bool camera::IdentifiedChip(uint8_t* chipCode, char* variant) const {
  // This reads extOwner directly without EnsureExt, so it returns false until an ExtContext exists
  // and its chipCode is known. An unknown variant is reported as '\0'.
  if (hand == nullptr || !hand->extOwner || chipCode == nullptr || variant == nullptr) return false;
  const ExtContext& ext = *hand->extOwner;
  if (ext.chipCode == kChipCodeUnknown) return false;
  *chipCode = ext.chipCode;
  *variant = ext.chipVariant == kChipCodeUnknown ? '\0' : static_cast<char>(ext.chipVariant);
  return true;
}

LibStatus camera::Get_ASICType(uint8_t* chipCode) {
  static const char* const kName = "camera::Get_ASICType";
  LibStatus r = ConsultPatch(kName, {PatchArg(chipCode)});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!chipCode) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  // E_POINTER stays the result when ext is null, and chipCode is then left untouched. A known code
  // gives S_OK; kChipCodeUnknown is still written out but gives E_FAIL.
  LibStatus s = E_POINTER;
  if (hand->ext) {
    *chipCode = hand->ext->chipCode;
    s = *chipCode == kChipCodeUnknown ? E_FAIL : S_OK;
  }
  LIB_LOG_OUT(kName);
  return s;
}

LibStatus camera::Get_FlashType(uint8_t* flashTypeCode) {
  static const char* const kName = "camera::Get_FlashType";
  LibStatus r = ConsultPatch(kName, {PatchArg(flashTypeCode)});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!flashTypeCode) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  MyCoreExtBase* c = hand->SelectedCore();
  LibStatus s = c ? c->Get_FlashType(flashTypeCode) : E_POINTER;
  LIB_LOG_OUT(kName);
  return s;
}

LibStatus camera::Get_FlashSize(uint8_t flashTypeCode, uint32_t* size) {
  static const char* const kName = "camera::Get_FlashSize";
  LibStatus r = ConsultPatch(kName, {flashTypeCode, PatchArg(size)});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!size) {
    LIB_LOG(kLogErr, "Parameter is NULL\r\n");
    return E_INVALIDARG;
  }
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  MyCoreExtBase* c = hand->SelectedCore();
  // nullptr is passed for the name, so only the size is requested, and this path writes no exit
  // log.
  return c ? c->GetFlashSizeAndName(flashTypeCode, size, nullptr) : E_POINTER;
}

LibStatus camera::SetSF_WProtect_OFF(uint8_t flashTypeCode) {
  static const char* const kName = "camera::SetSF_WProtect_OFF";
  LibStatus r = ConsultPatch(kName, {flashTypeCode});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  MyCoreExtBase* c = hand->SelectedCore();
  LibStatus s = c ? c->Flash_Unlock(flashTypeCode) : E_POINTER;
  LIB_LOG_OUT(kName);
  return s;
}

LibStatus camera::CheckWriteProtected() {
  static const char* const kName = "camera::CheckWriteProtected";
  LibStatus r = ConsultPatch(kName, {});
  if (r != kNoPatch) return r;
  LIB_LOG_IN(kName);
  if (!hand) {
    LIB_LOG(kLogErr, "hand is NULL\r\n");
    return E_POINTER;
  }
  // For this one VID/PID pair the core is skipped. The write-protect mark register is set to 0 and
  // 0 is returned, whatever that write returned, with no exit log.
  if (hand->vid == kSpecialVid && hand->pid == kSpecialPid) {
    SetASICRegister(reg::kWriteProtectMark, 0x00);
    return 0;
  }
  MyCoreExtBase* c = hand->SelectedCore();
  LibStatus s = c ? c->CheckWriteProtected() : E_POINTER;
  LIB_LOG_OUT(kName);
  return s;
}

}  // namespace camlib
