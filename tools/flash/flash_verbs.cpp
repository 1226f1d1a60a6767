/*
 * Carries out one command-line verb on an opened camera and returns an exit status. runVerb opens
 * the camera through FlashCamera and hands it, with the options and the two streams, to a Verbs
 * object whose method for the verb does the work. The writing verbs share one order: check the
 * image or backup against the camera, ask the library whether the update may proceed, read the
 * store into a backup, then download, record the attempt in the history database, reset and
 * reopen. Failures print on the error stream under the tool's name and map to exit_status codes;
 * results go to the output stream.
 */
#include "tools/flash/flash_verbs.h"

#include <unistd.h>

#include <span>

#include "app/download_call.h"
#include "app/run_history.h"
#include "base/clock.h"
#include "base/replace_file.h"
#include "base/strings.h"
#include "camlib/crypto/sha256.h"
#include "camlib/update_readiness.h"
#include "history/backup.h"
#include "history/file_bytes.h"
#include "history/history_db.h"
#include "history/state_dir.h"
#include "package/package_image.h"
#include "tarnwick_version.h"
#include "tools/flash/flash_camera.h"

namespace flash_tool {

using namespace ::camlib;

namespace {

constexpr char kTool[] = "tarnwick-flash";
// Every buffer handed to the image routines or the download is extended by this many 0xFF bytes
// past the image's real length, while only that real length is passed on.
constexpr size_t kImagePadding = 0x10000;  // the image routines read fixed offsets past an image

// Hashes the whole buffer with the library's SHA-256 and writes the digest as lower-case hex, two
// digits per byte; the same text is stored in backup sidecars and history rows and compared on
// restore.
std::string sha256Hex(const std::vector<uint8_t>& bytes) {
  uint8_t digest[Sha256::kDigestSize];
  Sha256 h;
  h.Update(bytes.data(), bytes.size());
  h.Final(digest);
  std::string text;
  for (uint8_t b : digest) text += base::format("%02x", b);
  return text;
}

// One run of a verb: the camera, the streams and the options.
class Verbs {
 public:
  // The bar is drawn only without --plain and when the error stream is a terminal; otherwise
  // Progress prints a line per tenth.
  Verbs(const Options& o, FlashCamera& c, std::FILE* out, std::FILE* err)
      : o_(o), c_(c), out_(out), err_(err), progress_(err, !o.plain && ::isatty(::fileno(err))) {}

  int info();
  int read();
  int verify();
  int write();
  int backup();
  int restore();

 private:
  // Prints the message under the tool name and returns status unchanged, so callers write either
  // return fail(...) or *status = fail(...).
  int fail(int status, const std::string& text) {
    std::fprintf(err_, "%s: %s\n", kTool, text.c_str());
    return status;
  }
  // Reads the store into a backup unless --no-backup; false (with the exit status) when the
  // backup was wanted and could not be made.
  bool backupFirst(std::string* backupPath, int* status);
  // The update checks of a package run (the library's); *flashType is the type to write with.
  bool readyToWrite(const std::vector<uint8_t>& image, uint32_t length, uint8_t* flashType,
                    int* status);
  // The library's download of bytes, recorded in the history; then the reset and the reopening.
  int download(const std::vector<uint8_t>& bytes, uint8_t flashType, const std::string& backupPath,
               uint16_t newBcd, const char* what);

  const Options& o_;
  FlashCamera& c_;
  std::FILE* out_;
  std::FILE* err_;
  Progress progress_;
};

// Prints the camera's facts and returns kOk even when the store is not readable; the reason then
// follows "no:". The first entry of stores() is labelled as the firmware's store.
int Verbs::info() {
  const CameraFacts& f = c_.facts();
  std::string why;
  const bool readable = c_.storeReadable(&why);
  std::fprintf(out_, "position:  %s (bus path %s)\n", f.position.text().c_str(), f.busPath.c_str());
  std::fprintf(out_, "identity:  %s bcdDevice %04X sub-version %04X%s\n", f.identity().c_str(),
               f.bcd, f.sub, f.bootRom ? " (boot ROM)" : "");
  std::fprintf(out_, "product:   %s\n", f.product.empty() ? "-" : f.product.c_str());
  std::fprintf(out_, "serial:    %s\n", f.serial.empty() ? "-" : f.serial.c_str());
  std::fprintf(out_, "chip:      %s\n", f.chip().empty() ? "unknown" : f.chip().c_str());
  std::fprintf(out_, "flash:     type %d %s, %u bytes\n", f.flashType,
               f.flashPart.empty() ? "unknown part" : f.flashPart.c_str(), f.flashSize);
  // The temporary string built for the "no:" case lives until the end of the full expression, so
  // its c_str stays valid through the fprintf.
  std::fprintf(out_, "readable:  %s\n", readable ? "yes" : ("no: " + why).c_str());
  for (const stores::Store& s : c_.stores()) {
    std::fprintf(out_, "store:     %s, %u bytes%s: %s\n", std::string(s.name).c_str(), s.size,
                 &s == &c_.stores().front() ? " (the firmware's)" : "",
                 std::string(s.how).c_str());
  }
  return exit_status::kOk;
}

// An unknown store name is refused with kRefused before anything is read; FILE is then replaced
// with owner-only access and its size and SHA-256 are printed.
int Verbs::read() {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!c_.store(o_.store, &error)) return fail(exit_status::kRefused, error);
  if (!c_.readStore(bytes, progress_, &error, o_.store)) return fail(exit_status::kFailed, error);
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!base::replaceFile(o_.file, content, base::FileAccess::kOwnerOnly))
    return fail(exit_status::kFileError, "cannot write " + o_.file);
  std::fprintf(out_, "read %zu bytes into %s (SHA-256 %s)\n", bytes.size(), o_.file.c_str(),
               sha256Hex(bytes).c_str());
  return exit_status::kOk;
}

// Only FILE's own length is compared, so a file shorter than the store passes when it matches the
// store's first bytes; a longer file is reported as kDiffers without reading the camera.
int Verbs::verify() {
  std::vector<uint8_t> file;
  std::string error;
  if (!history::readWholeFile(o_.file, &file, &error)) return fail(exit_status::kFileError, error);
  const std::optional<stores::Store> chosen = c_.store(o_.store, &error);
  if (!chosen) return fail(exit_status::kRefused, error);
  if (file.size() > chosen->size)
    return fail(exit_status::kDiffers, base::format("%s is longer (%zu bytes) than the %s (%u)",
                                                    o_.file.c_str(), file.size(),
                                                    std::string(chosen->name).c_str(), chosen->size));
  std::vector<uint8_t> store;
  if (!c_.readStore(store, progress_, &error, o_.store)) return fail(exit_status::kFailed, error);
  // Stops at the first differing byte and reports its offset in hex, with both byte values.
  for (size_t i = 0; i < file.size(); ++i) {
    if (store[i] != file[i]) {
      std::fprintf(out_, "differs at 0x%zX: the %s holds 0x%02X, %s 0x%02X\n", i,
                   std::string(chosen->name).c_str(), store[i], o_.file.c_str(), file[i]);
      return exit_status::kDiffers;
    }
  }
  std::fprintf(out_, "the %s holds %s (%zu bytes)\n", std::string(chosen->name).c_str(),
               o_.file.c_str(), file.size());
  return exit_status::kOk;
}

// With --no-backup it returns true and leaves *backupPath empty, which download records and leaves
// out of its failure message. Otherwise it needs a readable store, reads it, fills BackupFacts
// under the first store's name, and writes bytes and facts into the backup folder; the path
// printed and returned is the bytes file.
bool Verbs::backupFirst(std::string* backupPath, int* status) {
  if (o_.noBackup) return true;
  std::string error;
  std::vector<uint8_t> bytes;
  if (!c_.storeReadable(&error)) {
    *status = fail(exit_status::kRefused, error + " (no backup can be taken; --no-backup writes without one)");
    return false;
  }
  if (!c_.readStore(bytes, progress_, &error)) {
    *status = fail(exit_status::kFailed, error + " (no backup)");
    return false;
  }
  const CameraFacts& f = c_.facts();
  history::BackupFacts b;
  b.camera = f.identity();
  b.serial = f.serial;
  b.position = f.position.text();
  b.platform = c_.platform();
  b.chip = f.chip();
  b.flashType = f.flashType;
  b.flashPart = f.flashPart;
  b.size = static_cast<uint32_t>(bytes.size());
  b.store = std::string(c_.stores().front().name);
  b.sha256 = sha256Hex(bytes);
  b.vid = f.vid;
  b.pid = f.pid;
  b.bcd = f.bcd;
  b.sub = f.sub;
  b.toolName = kTool;
  b.toolVersion = tarnwick::kVersion;
  b.wallUs = base::clock().wallUs();
  const std::string dir = o_.backupDir.empty() ? history::defaultBackupDirectory() : o_.backupDir;
  const std::optional<history::Backup> written = history::writeBackup(dir, b, bytes, &error);
  if (!written) {
    *status = fail(exit_status::kFileError, error);
    return false;
  }
  std::fprintf(out_, "backup: %s\n", written->bytesPath.c_str());
  *backupPath = written->bytesPath;
  return true;
}

// Builds the request from the padded image, its real length and the chip code already known for
// the camera, and lets the library decide. *flashType is set from the answer even when the write
// is refused. Each refusal is kRefused except a failed unlock, which is kFailed because the camera
// was asked and did not do it.
bool Verbs::readyToWrite(const std::vector<uint8_t>& image, uint32_t length, uint8_t* flashType,
                         int* status) {
  // A default ReadinessHost carries no host-side checks, which is why kHostRefused counts as ready
  // below.
  ReadinessHost noHostChecks;
  ReadinessRequest request;
  request.image = image;
  request.length = length;
  request.knownChip = c_.facts().chipCode;
  const Readiness ready = CheckUpdateReadiness(c_.cam(), request, noHostChecks);
  *flashType = ready.flashType;
  switch (ready.fault) {
    case ReadinessFault::kNone:
    case ReadinessFault::kHostRefused:  // no host checks here
      return true;
    case ReadinessFault::kPreviewing:
      *status = fail(exit_status::kRefused, "the camera is streaming video; stop the preview first");
      return false;
    case ReadinessFault::kFlashTooSmallForBoot:
      *status = fail(exit_status::kRefused,
                     base::format("the flash (%u bytes) cannot hold the two copies (%u bytes) of "
                                  "the image's code", ready.flashSize, ready.bootNeed.value_or(0)));
      return false;
    case ReadinessFault::kFlashTooSmall:
      *status = fail(exit_status::kRefused, base::format("the flash (%u bytes) cannot hold %u bytes",
                                                         ready.flashSize, length));
      return false;
    case ReadinessFault::kUnknownChip:
      *status = fail(exit_status::kRefused, "the camera's chip is not identified");
      return false;
    case ReadinessFault::kWriteProtected:
      *status = fail(exit_status::kRefused, "the camera's flash is write-protected");
      return false;
    case ReadinessFault::kUnlockFailed:
      *status = fail(exit_status::kFailed, "the flash's write protection cannot be switched off");
      return false;
  }
  // Reached only for a fault value outside the cases listed.
  return true;
}

// Copies the facts before the write, so the recorded old version is what the camera ran before;
// the new version is newBcd in hex. A history row is begun before the download and finished after
// it; if begin yields no row, the download still runs, unrecorded.
int Verbs::download(const std::vector<uint8_t>& bytes, uint8_t flashType, const std::string& backupPath,
                    uint16_t newBcd, const char* what) {
  const CameraFacts before = c_.facts();
  history::Attempt a;
  a.tool = kTool;
  a.platform = c_.platform();
  a.camera = before.identity();
  a.serial = before.serial;
  a.position = before.position.text();
  a.chip = before.chip();
  a.oldVersion = base::format("%04X", before.bcd);
  a.newVersion = base::format("%04X", newBcd);
  a.imageSha256 = sha256Hex(bytes);
  a.backup = backupPath;
  // Database problems only print a warning through this callback; the download below runs whatever
  // begin returns.
  std::unique_ptr<history::HistoryDb> db = history::HistoryDb::open(
      history::defaultHistoryPath(), [this](const std::string& text) {
        std::fprintf(err_, "%s: %s (the %s goes on without it)\n", kTool, text.c_str(), "write");
      });
  const std::optional<int64_t> row = db->begin(a);

  // The image buffer is followed by erased flash, as a package's is.
  std::vector<uint8_t> image(bytes);
  image.resize(bytes.size() + kImagePadding, 0xFF);
  DownloadOptions options = app::makeDownloadOptions();
  // A total of 100 lets each percent from the download callback serve directly as a position.
  progress_.start(what, 100);
  const LibStatus answer = app::callDownload(
      c_.cam(), image, static_cast<uint32_t>(bytes.size()), flashType, 0,
      [this](int percent) { progress_.at(static_cast<uint64_t>(percent)); }, options);
  progress_.finish();
  std::string error;
  // Reset and reopen happen only on success; a failed reopen is printed but the result stays kOk,
  // and the closing line reads the facts as they stand after that attempt.
  if (answer == S_OK) {
    (void)app::callReset(c_.cam());  // the download's answer is the result; the reset restarts
    if (!c_.reopen(&error)) std::fprintf(err_, "%s: %s\n", kTool, error.c_str());
  }
  // The row gets code 0 with "Success", or 1 with the library status in hex, e.g. "Download fail
  // (0x80004005)".
  if (row) {
    (void)db->finish(*row, answer == S_OK ? 0 : 1,
                     answer == S_OK ? history::kOutcomePass : history::kOutcomeFail,
                     answer == S_OK ? "Success"
                                    : base::format("Download fail (0x%08X)", static_cast<uint32_t>(answer)));
  }
  if (answer != S_OK) {
    return fail(exit_status::kFailed,
                base::format("the download failed (0x%08X)%s", static_cast<uint32_t>(answer),
                             backupPath.empty() ? "" : ("; the backup is " + backupPath).c_str()));
  }
  std::fprintf(out_, "%s %zu bytes; the camera now runs %s bcdDevice %04X\n", what, bytes.size(),
               c_.facts().identity().c_str(), c_.facts().bcd);
  return exit_status::kOk;
}

// Reads FILE, refuses anything under 2 bytes, and checks the image's chip code and USB identity
// against the camera; the identity is compared only when the camera is not in its boot ROM. A
// misfit refuses unless --force, which prints it and goes on. Readiness comes before the backup,
// so no backup is taken for an image the library would refuse.
int Verbs::write() {
  std::vector<uint8_t> file;
  std::string error;
  if (!history::readWholeFile(o_.file, &file, &error)) return fail(exit_status::kFileError, error);
  if (file.size() < 2) return fail(exit_status::kRefused, o_.file + " is no firmware image");
  std::vector<uint8_t> padded(file);
  padded.resize(file.size() + kImagePadding, 0xFF);
  // The span covers only the file's bytes, but its data lies inside padded, so reads past its end
  // land in the 0xFF padding.
  const std::span<const uint8_t> image(padded.data(), file.size());
  const CameraFacts& f = c_.facts();
  const std::optional<int> chip = app::packageImageChipCode(image);
  const std::optional<app::ImageIdentity> id = app::packageImageIdentity(image);
  std::string misfit;
  if (!chip || *chip == app::kChipCodeUnrecognised) {
    misfit = "the image's chip generation is not recognised";
  } else if (*chip != f.chipCode) {
    misfit = base::format("the image is for chip %d, the camera has chip %d", *chip, f.chipCode);
  } else if (!f.bootRom && (!id || id->vid != f.vid || id->pid != f.pid)) {
    misfit = id ? base::format("the image is for %04X:%04X, the camera is %s", id->vid, id->pid,
                               f.identity().c_str())
                : std::string("the image carries no USB identity");
  }
  if (!misfit.empty() && !o_.force) return fail(exit_status::kRefused, misfit + " (--force writes it)");
  if (!misfit.empty()) std::fprintf(err_, "%s: %s; written anyway (--force)\n", kTool, misfit.c_str());
  int status = 0;
  uint8_t flashType = 0;
  if (!readyToWrite(padded, static_cast<uint32_t>(file.size()), &flashType, &status)) return status;
  std::string backupPath;
  if (!backupFirst(&backupPath, &status)) return status;
  // Without an image identity the recorded new version is 0, written "0000".
  return download(file, flashType, backupPath, id ? id->bcd : 0, "write");
}

// With --no-backup, backupFirst would do nothing, so that combination is a usage error; otherwise
// the verb is backupFirst alone.
int Verbs::backup() {
  if (o_.noBackup) return fail(exit_status::kUsage, "backup with --no-backup takes nothing");
  int status = exit_status::kOk;
  std::string path;
  return backupFirst(&path, &status) ? exit_status::kOk : status;
}

// Uses FILE as the backup when given, else the newest backup in the folder for this platform,
// position and serial. Before writing it refuses OTP backups, a backup of another store than the
// firmware's, a firmware store that cannot be restored, bytes RestoreRefusal rejects, and bytes
// whose size or SHA-256 disagree with the sidecar. Camera, chip and size misfits refuse unless
// --force. The current store is backed up before the download, as in write.
int Verbs::restore() {
  const CameraFacts& f = c_.facts();
  const std::string dir = o_.backupDir.empty() ? history::defaultBackupDirectory() : o_.backupDir;
  std::string error;
  std::optional<history::Backup> backup;
  if (!o_.file.empty()) {
    backup = history::readBackup(o_.file, &error);
    if (!backup) return fail(exit_status::kFileError, error);
  } else {
    backup = history::latestBackupFor(dir, c_.platform(), f.position.text(), f.serial);
    if (!backup) return fail(exit_status::kFileError, "no backup of the camera at " +
                                                          f.position.text() + " in " + dir);
  }
  const history::BackupFacts& b = backup->facts;
  if (b.store == "otp")
    return fail(exit_status::kRefused, "the backup is of OTP cells, whose burnt bits cannot be "
                                       "erased: it cannot be restored; nothing was written");
  const std::optional<stores::Store> target = c_.store("", &error);
  if (!target) return fail(exit_status::kRefused, error + "; nothing was written");
  if (b.store != target->name)
    return fail(exit_status::kRefused, "the backup is of the store \"" + b.store + "\", the camera's firmware is in its " +
                                           std::string(target->name) + "; nothing was written");
  if (!target->restorable)
    return fail(exit_status::kRefused, "the camera's " + std::string(target->name) +
                                           " cannot be written back from a backup; nothing was written");
  std::vector<uint8_t> bytes;
  if (!history::readWholeFile(backup->bytesPath, &bytes, &error)) return fail(exit_status::kFileError, error);
  if (const char* why = stores::RestoreRefusal(c_.cam(), c_.stores(), bytes))
    return fail(exit_status::kRefused, std::string(why) + "; nothing was written");
  if (bytes.size() != b.size || sha256Hex(bytes) != b.sha256)
    return fail(exit_status::kRefused, backup->bytesPath +
                                           " does not match the SHA-256 of its sidecar; nothing was written");
  std::string misfit;
  // Same platform plus either a matching non-empty serial or the same position; a backup without
  // serial taken at this position matches, one with serial X taken elsewhere matches only a camera
  // with serial X.
  const bool sameCamera = b.platform == c_.platform() &&
                          ((!b.serial.empty() && b.serial == f.serial) || b.position == f.position.text());
  if (!sameCamera) {
    misfit = "the backup is of the camera at " + b.position + (b.serial.empty() ? "" : " (serial " + b.serial + ")") +
             ", not of this one at " + f.position.text();
  } else if (b.chip.empty() || std::atoi(b.chip.c_str()) != f.chipCode) {
    misfit = "the backup is of chip " + b.chip + ", the camera has chip " + f.chip();
  } else if (b.size != target->size) {
    misfit = base::format("the backup holds %u bytes, the camera's %s %u", b.size,
                          std::string(target->name).c_str(), target->size);
  }
  if (!misfit.empty() && !o_.force) return fail(exit_status::kRefused, misfit + "; nothing was written");
  if (!misfit.empty()) std::fprintf(err_, "%s: %s; restored anyway (--force)\n", kTool, misfit.c_str());
  std::fprintf(out_, "restoring %s (%s bcdDevice %04X, %s)\n", backup->bytesPath.c_str(),
               b.camera.c_str(), b.bcd, history::utcText(b.wallUs).c_str());
  int status = 0;
  uint8_t flashType = 0;
  std::vector<uint8_t> padded(bytes);
  padded.resize(bytes.size() + kImagePadding, 0xFF);
  if (!readyToWrite(padded, static_cast<uint32_t>(bytes.size()), &flashType, &status)) return status;
  std::string backupPath;
  if (!backupFirst(&backupPath, &status)) return status;
  // The recorded new version is the backup's bcdDevice.
  return download(bytes, flashType, backupPath, b.bcd, "restore");
}

}  // namespace

// status starts at kFailed and is what returns on a failed open unless open sets another code.
int runVerb(const Options& options, std::FILE* out, std::FILE* err) {
  std::string error;
  int status = exit_status::kFailed;
  std::unique_ptr<FlashCamera> camera = FlashCamera::open(options, &error, &status);
  if (!camera) {
    std::fprintf(err, "%s: %s\n", kTool, error.c_str());
    return status;
  }
  Verbs v(options, *camera, out, err);
  if (options.verb == "info") return v.info();
  if (options.verb == "read") return v.read();
  if (options.verb == "verify") return v.verify();
  if (options.verb == "write") return v.write();
  if (options.verb == "backup") return v.backup();
  // Any verb string not matched above runs restore.
  return v.restore();
}

}  // namespace flash_tool
