// camera::Download_FW: the frame, write protection, decryption, device facts, the generation's
// preparation and the core download with its retries.
#include <initializer_list>
#include <vector>

#include "camlib/camera_data.h"
#include "camlib/chips/chip_table.h"
#include "camlib/chips/registers.h"
#include "camlib/common/lib_guard.h"
#include "camlib/crypto/firmware_envelope.h"
#include "camlib/download/download_fw_core_calls.h"
#include "camlib/download/download_fw_lent.h"
#include "camlib/download/download_fw_run.h"
#include "camlib/flash/flash_tables.h"
#include "camlib/patch_table.h"

namespace camlib {

namespace {

// The write-protect pin a chip releases with option 1 (0: the chip has none to release).
uint8_t releasePinMask(uint8_t chipCode) {
  // Chips missing from the chip table release nothing, so option 1 does nothing for them.
  const chips::Chip* chip = chips::FindChip(chipCode);
  return chip ? chip->releasePinMask : 0;
}

}  // namespace

DownloadRun::DownloadRun(camera& cam, const uint8_t* image, const DownloadRequest& callerArgs,
                         std::span<uint8_t> lent)
    : cam_(cam), link_(cam), callerImage_(image), callerSize_(callerArgs.imageSize) {
  // The request copies every caller argument, but its image stays null until decrypt() points it
  // into the working buffer.
  job_.request = callerArgs;
  // The lent span is adopted only when it starts at the caller's image and holds at least
  // kOutputSlack bytes beyond callerSize_. Otherwise decrypt() works in buffer_ and the caller's
  // image is only read.
  job_.request.image = nullptr;
  // Only a buffer with the room a working image needs is used.
  if (lent.data() == image && lent.size() >= size_t{callerSize_} + envelope::kOutputSlack)
    lent_ = lent;
}

uint8_t DownloadRun::chipCode() const {
  // Gives kChipCodeUnknown when no context or no ExtContext is open, and both the chip table and
  // GenerationFor then see that code.
  return cam_.hand && cam_.hand->ext ? cam_.hand->ext->chipCode : kChipCodeUnknown;
}

// With kOptionReleaseWriteProtect the core is not asked and *isProtected stays false. The mask
// goes to the enable register first, then to the level register, and the level write is skipped
// when the first write fails. Without the option, any answer from the core other than S_OK counts
// as protected, E_POINTER included, while this method itself returns S_OK.
LibStatus DownloadRun::checkProtection(bool* isProtected) {
  *isProtected = false;
  if (HasDownloadOption(job_.request.options, kOptionReleaseWriteProtect)) {
    const uint8_t mask = releasePinMask(chipCode());
    if (mask == 0) return S_OK;
    LibStatus s = link_.writeRegister(reg::kPinEnable, mask);
    if (s == S_OK) s = link_.writeRegister(reg::kPinLevel, mask);
    return s;
  }
  *isProtected = corecall::CheckWriteProtected(cam_.hand) != S_OK;
  return S_OK;
}

LibStatus DownloadRun::decrypt() {
  LibStatus s;
  // A lent buffer is decrypted where it lies. Otherwise FWDecryption writes into buffer_, which
  // then holds the working image for the rest of the run.
  if (!lent_.empty()) {
    s = FWDecryptionInPlace(lent_.data(), callerSize_);
    job_.work = lent_;
  } else {
    s = FWDecryption(callerImage_, callerSize_, &buffer_);
    job_.work = buffer_;
  }
  // E_NOTIMPL leaves the image as given, with offset 0 and the caller's size. S_OK means an
  // envelope header of kHeaderSize bytes comes first, so the offset skips it and the size shrinks
  // by it. Any other status ends the download.
  if (s == E_NOTIMPL) {
    job_.workOffset = 0;
    job_.request.imageSize = callerSize_;
  } else if (s == S_OK) {
    job_.workOffset = envelope::kHeaderSize;
    job_.request.imageSize = callerSize_ - static_cast<uint32_t>(envelope::kHeaderSize);
  } else {
    return s;
  }
  job_.request.image = job_.work.data() + job_.workOffset;
  // Each decrypt() restarts the retry budget that coreLoop() spends.
  retries_ = kRetryCounterStart;
  return S_OK;
}

LibStatus DownloadRun::run() {
  // These facts are kept as startFacts, the place that every later reopen returns to.
  LibStatus s = cam_.Get_information_OS(&job_.startFacts, nullptr);
  if (s != S_OK) {
    LIB_LOG_HRESULT(s);
    return s;
  }
  // The generation of the chip the update started on runs its phases, even where a phase
  // re-opens the camera.
  const Generation& generation = GenerationFor(chipCode());
  // A phase that reports done ends the download with its status; next() goes on to the core
  // download.
  StepResult prep = generation.Prepare(link_, job_);
  if (prep.done) return prep.status;
  return coreLoop(generation);
}

LibStatus DownloadRun::coreLoop(const Generation& generation) {
  const DownloadRequest& args = job_.request;
  for (;;) {
    LIB_LOG(kLogBmk, "===== INVOKE FUNCTION : Download_FW =====\r\n");
    LIB_LOG(kLogDbg, "===== INVOKE FUNCTION : Download_FW =====\r\n");
    LibStatus s = corecall::Download_FW(cam_.hand, args);
    LIB_LOG(kLogBmk, "=========================================\r\n");
    LIB_LOG(kLogDbg, "=========================================\r\n");
    if (s == S_OK) return S_OK;
    LIB_LOG_HRESULT(s);

    // retries_ is spent only on generations that repeat downloads. Starting from 3, it is tested
    // at 3, 2, 1, 0 and -1, so up to four repeats follow the first attempt and the counter ends at
    // -2. When resetAfter is set, each repeat first reopens the camera. A failed reopen falls
    // through to the rescue check with the counter already decremented.
    if (generation.RepeatsFailedDownload() && retries_-- >= 0) {
      LIB_LOG(kLogErr, " !!! Download FAIL, retry !!! \r\n");
      if (!args.resetAfter) continue;
      if (link_.reopen(job_.startFacts, kRetryReopenTries, kRetryReopenPauseMs) == S_OK) continue;
      LIB_LOG(kLogErr, " !!! Retry FAIL, Device lost !!! \r\n");
    }
    // A rescue needs the rescuable quirk and a positive counter. A generation that never repeats
    // reaches this point with 3, and after one rescue retries_ is 0, so the next failure is
    // returned.
    if (!flash_tables::hasQuirk(args.flashTypeCode, flash_tables::kQuirkRescuable) || retries_ <= 0)
      return s;
    StepResult r = rescue(s);
    if (r.done) return r.status;
    retries_ = 0;
  }
}

namespace {

constexpr const char* kDownloadName = "camera::Download_FW";

// The steps of camera::Download_FW after its patch step, the same for both forms of the progress
// callback. `a` carries the caller's arguments (its image is set by the run).
[[nodiscard]] LibStatus downloadFw(camera& cam, const uint8_t* image, DownloadRequest a,
                                   std::span<uint8_t> lent) {
  // The guards check the image and the context before anything touches the camera.
  LIB_LOG_IN(kDownloadName);
  LIB_GUARD_PARAM(!image);
  LIB_GUARD_HAND(cam.hand);

  // A null options pointer is replaced by an empty set that lives until this call returns, so the
  // run always has options to consult.
  const DownloadOptions noOptions = DownloadOptions::Empty();
  if (!a.options) a.options = &noOptions;
  DownloadRun run(cam, image, a, lent);

  bool isProtected = false;
  LibStatus s = run.checkProtection(&isProtected);
  // Protection is tested before the status. A protected flash gives E_FAIL, while a failed pin
  // write on an unprotected flash is returned as it is, without decryption.
  if (isProtected) {
    LIB_LOG(kLogErr, "Device is protected\r\n");
    LIB_LOG_OUT(kDownloadName);
    return E_FAIL;
  }
  if (s == S_OK) s = run.decrypt();
  if (s == S_OK) s = run.run();
  LIB_LOG_OUT(kDownloadName);
  LIB_LOG(kLogTrace, "OUT Download_FW()\r\n");
  return s;
}

// The patch step, then the download. A patch entry receives the call's arguments as integers,
// the progress callback as the form passes it: the plain function (11 arguments), or the function
// and the caller's pointer (12 arguments).
[[nodiscard]] LibStatus patchThenDownload(camera& cam, const uint8_t* image,
                                          const DownloadRequest& a,
                                          std::initializer_list<intptr_t> progress,
                                          std::span<uint8_t> lent = {}) {
  // Nine call arguments come first, then one or two progress values, then the options pointer.
  // That makes 11 entries for the plain callback and 12 with the user pointer.
  std::vector<intptr_t> args{PatchArg(image),     a.imageSize,  a.flashTypeCode,
                             a.reserved1,         a.reserved2,  PatchArg(a.stage),
                             PatchArg(a.percent), a.resetAfter, a.eraseWhole};
  args.insert(args.end(), progress);
  args.push_back(PatchArg(a.options));
  LibStatus r = ConsultPatch(kDownloadName, args);
  // Any patch result other than kNoPatch becomes the call's result, and the download does not run.
  return r != kNoPatch ? r : downloadFw(cam, image, a, lent);
}

}  // namespace

LibStatus camera::Download_FW(const uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                              int32_t reserved1, int32_t reserved2, uint8_t* stage,
                              uint8_t* percent, int32_t resetAfter, int32_t eraseWhole,
                              void (*progress)(int), const DownloadOptions* options) {
  // No buffer is lent, so the run decrypts into a copy of its own.
  return patchThenDownload(*this, image,
                           {nullptr, imageSize, flashTypeCode, reserved1, reserved2, stage, percent,
                            resetAfter, eraseWhole, progress, options},
                           {reinterpret_cast<intptr_t>(progress)});
}

LibStatus camera::Download_FW(const uint8_t* image, uint32_t imageSize, uint8_t flashTypeCode,
                              int32_t reserved1, int32_t reserved2, uint8_t* stage,
                              uint8_t* percent, int32_t resetAfter, int32_t eraseWhole,
                              ProgressCallbackWithUser progress, void* user,
                              const DownloadOptions* options) {
  return patchThenDownload(*this, image,
                           {nullptr, imageSize, flashTypeCode, reserved1, reserved2, stage,
                            percent, resetAfter, eraseWhole, {progress, user}, options},
                           {reinterpret_cast<intptr_t>(progress), PatchArg(user)});
}

LibStatus DownloadFwInBuffer(camera& cam, std::span<uint8_t> work, uint32_t imageSize,
                             uint8_t flashTypeCode, int32_t reserved1, int32_t reserved2,
                             uint8_t* stage, uint8_t* percent, int32_t resetAfter,
                             int32_t eraseWhole, ProgressCallbackWithUser progress, void* user,
                             const DownloadOptions* options) {
  // The image is work.data(), so the lent span always starts at the image, and only its size
  // decides whether it is used.
  return patchThenDownload(cam, work.data(),
                           {nullptr, imageSize, flashTypeCode, reserved1, reserved2, stage,
                            percent, resetAfter, eraseWhole, {progress, user}, options},
                           {reinterpret_cast<intptr_t>(progress), PatchArg(user)}, work);
}

}  // namespace camlib
