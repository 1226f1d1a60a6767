// The trusted-keys folder: the public keys that may sign packages ("*.pem") and the policy file
// "require-signature". It counts only when the folder and every folder above it belong to root
// (or to the user running the tool) and cannot be written by anybody else.
#pragma once

#include <string>
#include <vector>

#include "trust/ed25519.h"

namespace trust {

inline constexpr char kPolicyFileName[] = "require-signature";
inline constexpr char kKeyFileSuffix[] = ".pem";
inline constexpr char kTrustedKeysVariable[] = "TARNWICK_TRUSTED_KEYS";

// The folder the tool reads: TARNWICK_TRUSTED_KEYS when set (for tests; ignored in a program
// started with raised privileges), else the folder built in (/etc/tarnwick/trusted-keys unless
// the build chose another with TARNWICK_TRUSTED_KEYS_DIR).
std::string trustedKeysFolder();

struct TrustedKey {
  std::string file;  // the file's name in the folder
  PublicKey key{};
};

struct TrustedKeys {
  enum class State {
    kAbsent,     // no folder: packages are not checked
    kUntrusted,  // a folder the tool cannot trust or cannot read (reason says why)
    kOk,
  };
  State state = State::kAbsent;
  std::string folder;
  std::string reason;             // why the folder is not trusted
  bool requireSignature = false;  // the policy file is there
  std::vector<TrustedKey> keys;
  std::vector<std::string> skipped;  // "<file>: why it was not taken"
};

// Reads the folder. Files are opened without following links and without waiting on a file
// that is not a regular one; a key file that others may write, or that holds no Ed25519 public
// key, is skipped and listed.
TrustedKeys readTrustedKeys(const std::string& folder);

}  // namespace trust
