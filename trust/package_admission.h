// Whether the tool may use the package it carries, decided before any camera is touched: the
// container must be intact, and when a trusted-keys folder is installed the package's signature
// is checked against its keys (with "require-signature" there, a package that is not signed by
// one of them is refused).
#pragma once

#include <string>
#include <vector>

#include "sys/resource_store.h"
#include "trust/trusted_keys.h"

namespace trust {

struct AdmissionNote {
  std::string text;      // one line, ending in "\r\n"
  bool warning = false;  // also for the standard error
};

struct Admission {
  enum class Refusal {
    kNone,
    kDamaged,     // the container cannot be read or fails its checks
    kNotTrusted,  // the signature (or the trusted-keys folder) does not allow the package
  };
  Refusal refusal = Refusal::kNone;
  std::string reason;  // the refusal, one line ending in "\r\n"
  std::vector<AdmissionNote> notes;
  bool refused() const { return refusal != Refusal::kNone; }
};

// The decision for a package read from a store, with the keys of the trusted-keys folder.
Admission admitPackage(const sys::ResourceStore& store, const TrustedKeys& keys);

}  // namespace trust
