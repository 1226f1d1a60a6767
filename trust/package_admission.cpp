/*
 * Decides whether the tool's package may be used, returning an Admission with a refusal and notes.
 * The order is fixed: a damaged container is refused outright, and with no trusted-keys folder the
 * package is admitted without a signature check. A folder that is not trusted refuses every
 * package. Otherwise the stored signature is checked: a missing or malformed signature, an unknown
 * signer, or content that does not match each go through judge. judge turns the finding into a
 * refusal under require-signature, or into a warning without it.
 */
#include "trust/package_admission.h"

#include <algorithm>

#include "trust/package_signature.h"

namespace trust {

namespace {

// Appended to refusal texts, so it starts with a space and ends the line with "\r\n".
constexpr char kNothingWritten[] = " Nothing is written to the camera.\r\n";

// A finding about the signature: a refusal under the policy, a warning without it.
void judge(Admission& a, const TrustedKeys& keys, const std::string& finding) {
  // Under require-signature, the finding refuses the package. Otherwise it becomes a warning note
  // and the update goes on.
  if (keys.requireSignature) {
    a.refusal = Admission::Refusal::kNotTrusted;
    a.reason = finding + " and " + keys.folder + "/" + kPolicyFileName +
               " requires a package signed with a trusted key." + kNothingWritten;
  } else {
    a.notes.push_back({"Warning: " + finding + "; the update goes on, as " + keys.folder +
                           " has no " + kPolicyFileName + " policy.\r\n",
                       true});
  }
}

}  // namespace

Admission admitPackage(const sys::ResourceStore& store, const TrustedKeys& keys) {
  Admission a;
  if (store.status() != sys::StoreStatus::kOk) {
    a.refusal = Admission::Refusal::kDamaged;
    const bool unreadable = store.status() == sys::StoreStatus::kCannotOpen;
    a.reason = std::string("The firmware package in this program is ") +
               (unreadable ? "unreadable" : "damaged") + " (" + store.message() + ")." +
               " Nothing is written to the camera; use an intact copy of the program.\r\n";
    return a;
  }
  switch (keys.state) {
    // With no trusted-keys folder, the package is admitted with no notes, even when it is
    // unsigned.
    case TrustedKeys::State::kAbsent: return a;
    case TrustedKeys::State::kUntrusted:
      a.refusal = Admission::Refusal::kNotTrusted;
      a.reason = "The trusted-keys folder " + keys.folder + " is not trusted: " + keys.reason +
                 ". Packages are refused until only root can change it." + kNothingWritten;
      return a;
    case TrustedKeys::State::kOk: break;
  }
  // Key files the folder skipped are reported as warnings before the signature is looked at.
  for (const std::string& s : keys.skipped)
    a.notes.push_back({"Trusted key file " + keys.folder + "/" + s + ": skipped.\r\n", true});

  const StoredSignature stored = storedSignature(store);
  if (stored.state == SignatureState::kNone) {
    if (keys.requireSignature) {
      judge(a, keys, "The firmware package is not signed");
    } else {
      // Without the policy, an unsigned package gets a plain note and not a warning, whereas the
      // other findings below do warn.
      a.notes.push_back({"The firmware package is not signed.\r\n", false});
    }
    return a;
  }
  if (stored.state == SignatureState::kMalformed) {
    judge(a, keys, "The firmware package's signature resource is malformed");
    return a;
  }
  const PackageSignature& sig = stored.signature;
  const std::string print = fingerprint(sig.signer);
  // The signer is matched by comparing the raw key bytes, and the first trusted key with the same
  // bytes is used.
  const auto key = std::find_if(keys.keys.begin(), keys.keys.end(),
                                [&](const TrustedKey& k) { return k.key == sig.signer; });
  if (key == keys.keys.end()) {
    judge(a, keys,
          "The firmware package is signed with key " + print + ", which is not a trusted key in " +
              keys.folder);
    return a;
  }
  // The content is checked only once the signer is a trusted key, and the message names that key's
  // file.
  if (!signatureMatches(store, sig)) {
    judge(a, keys,
          "The firmware package does not match its signature by the trusted key " + print + " (" +
              key->file + "): it was changed after it was signed");
    return a;
  }
  // The only path that names the signer as trusted, and it is not a warning.
  a.notes.push_back(
      {"The firmware package is signed with the trusted key " + print + " (" + key->file + ").\r\n",
       false});
  return a;
}

}  // namespace trust
