// Signing a package file: the signature resource written into the file's container, and the
// removal of a signature that no longer matches the package.
#pragma once

#include <optional>
#include <string>

#include "trust/ed25519.h"

namespace trust {

// Reads a PEM Ed25519 private key file (a regular file of at most 64 KiB); nullopt with *error.
std::optional<PrivateKey> readPrivateKeyFile(const std::string& path, std::string* error);

// Signs the package in the file's container and stores the signature there (replacing an older
// one). False with *error when the container cannot be read or written.
bool signPackageFile(const std::string& path, const PrivateKey& key, std::string* error);

// Removes the file's signature when it no longer matches the package (the signer's key as it
// was stored is answered), or when it is malformed (a zero key is answered). nullopt when there
// is no signature or it still matches, or when the file cannot be changed (*error says so).
std::optional<PublicKey> dropStaleSignature(const std::string& path, std::string* error);

}  // namespace trust
