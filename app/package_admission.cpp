// The package checks at the start of a run: a damaged container, and the package's signature
// against the trusted-keys folder. A refused package ends every device check before a camera
// is opened.
#include "app/result_file.h"
#include "app/run_log_sites.h"
#include "app/update_run.h"
#include "base/strings.h"

namespace app {

void UpdateRun::admitPackage() {
  admission_ =
      trust::admitPackage(package_.store(), trust::readTrustedKeys(hooks_.trustedKeysFolder));
  for (const trust::AdmissionNote& note : admission_.notes) {
    AddLog(note.text, site::kPackageNote);
    if (note.warning && hooks_.errorOutput) hooks_.errorOutput(base::trim(note.text));
  }
}

int UpdateRun::refusePackage() {
  AddLog(admission_.reason, site::kPackageRefused);
  if (!refusalSaid_ && hooks_.errorOutput) hooks_.errorOutput(base::trim(admission_.reason));
  refusalSaid_ = true;
  deviceFound_ = 0;
  status_ = admission_.refusal == trust::Admission::Refusal::kDamaged ? result::kBinaryLoadFail
                                                                      : result::kInvalidBinary;
  showResult(status_);
  writeResult(kResultFail);
  return 0;
}

}  // namespace app
