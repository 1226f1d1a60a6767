// The detached signature of a package: the resource that holds it, and the canonical bytes it
// signs (see trust/README.md for the layout of both).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sys/resource_store.h"
#include "trust/ed25519.h"

namespace trust {

// The signature travels as resource "PKGSIG" 1, language 1024, in the container it signs.
inline constexpr char kSignatureTypeName[] = "PKGSIG";
inline constexpr uint16_t kSignatureId = 1;
inline constexpr char kSignatureMagic[8] = {'T', 'W', 'K', 'S', 'I', 'G', '0', '1'};
inline constexpr size_t kSignatureResourceSize = 8 + kPublicKeySize + kSignatureSize;
inline constexpr char kCanonicalMagic[16] = {'T', 'A', 'R', 'N', 'W', 'I', 'C', 'K',
                                             '-', 'P', 'K', 'G', '-', 'V', '1', '\0'};

sys::ResourceType signatureType();

// The signer's public key and the signature, as stored.
struct PackageSignature {
  PublicKey signer{};
  Signature signature{};
};

// The bytes a package's signature covers: every resource of the store except the signature
// resources, in a fixed order, with their type, id, language and size.
std::vector<uint8_t> canonicalPackageBytes(const sys::ResourceStore& store);

std::vector<uint8_t> encodeSignature(const PackageSignature& signature);
std::optional<PackageSignature> decodeSignature(std::span<const uint8_t> bytes);

enum class SignatureState {
  kNone,       // no signature resource
  kMalformed,  // a signature resource that is not one
  kPresent,    // a well-formed signature (not yet checked)
};

struct StoredSignature {
  SignatureState state = SignatureState::kNone;
  PackageSignature signature;
};

// The signature resource of a store, as found.
StoredSignature storedSignature(const sys::ResourceStore& store);

// True when the stored signature is its signer's signature of the store's canonical bytes.
bool signatureMatches(const sys::ResourceStore& store, const PackageSignature& signature);

}  // namespace trust
