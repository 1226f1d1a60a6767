/*
 * Serializes a resource store into one canonical byte stream for signing, and encodes, decodes and
 * finds the signature resource. canonicalPackageBytes takes every resource except those of the
 * signature type, sorts them with canonicalLess so the stream does not depend on store order, and
 * writes a header, a count and one little-endian record per resource. storedSignature counts the
 * signature resources and decodes the only one. signatureMatches rebuilds the canonical bytes and
 * passes them with the stored key and signature to verifySignature.
 */
#include "trust/package_signature.h"

#include <algorithm>
#include <cstring>

namespace trust {

namespace {

// The buffer grows first and memcpy runs only for a nonzero size, so an empty name with a null
// data pointer is never copied.
void append(std::vector<uint8_t>& out, const void* data, size_t size) {
  const size_t at = out.size();
  out.resize(at + size);
  if (size != 0) std::memcpy(out.data() + at, data, size);
}

// Little-endian, low byte first: 0x1234 is written as 0x34 then 0x12.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Numbered types first (by number), then named types (by the bytes of the name); then id, then
// language.
bool canonicalLess(const sys::Resource* a, const sys::Resource* b) {
  // A numbered type sorts before any named one: true exactly when a is numbered and b is named.
  if (a->type.isNamed() != b->type.isNamed()) return !a->type.isNamed();
  if (a->type.isNamed()) {
    if (a->type.name() != b->type.name()) return a->type.name() < b->type.name();
  } else if (a->type.id() != b->type.id()) {
    return a->type.id() < b->type.id();
  }
  if (a->id != b->id) return a->id < b->id;
  return a->language < b->language;
}

}  // namespace

sys::ResourceType signatureType() {
  return sys::ResourceType::named(kSignatureTypeName);
}

std::vector<uint8_t> canonicalPackageBytes(const sys::ResourceStore& store) {
  const sys::ResourceType sigType = signatureType();
  std::vector<const sys::Resource*> signed_;
  // The exact final size, so the single reserve suffices: the header and count, then per resource
  // a flag byte, type id, name length, name, id, language, 64-bit size and data.
  size_t total = sizeof kCanonicalMagic + 4;
  for (const sys::Resource& r : store.resources()) {
    // Every signature resource is left out, whatever its id or language, so writing or removing a
    // signature does not change the bytes it covers.
    if (r.type == sigType) continue;
    signed_.push_back(&r);
    total += 1 + 2 + 2 + r.type.name().size() + 2 + 2 + 8 + sys::ResourceStore::sizeOf(r);
  }
  std::sort(signed_.begin(), signed_.end(), canonicalLess);

  std::vector<uint8_t> out;
  out.reserve(total);
  append(out, kCanonicalMagic, sizeof kCanonicalMagic);
  put32(out, static_cast<uint32_t>(signed_.size()));
  for (const sys::Resource* r : signed_) {
    out.push_back(r->type.isNamed() ? 1 : 0);
    // A named type writes id 0 and a numbered one writes a zero-length name, so every record has
    // the same fields in the same order.
    put16(out, r->type.isNamed() ? 0 : r->type.id());
    put16(out, static_cast<uint16_t>(r->type.name().size()));
    append(out, r->type.name().data(), r->type.name().size());
    put16(out, r->id);
    put16(out, r->language);
    // A large resource may be left in the file by the store: its bytes are read from there.
    const size_t size = sys::ResourceStore::sizeOf(*r);
    put64(out, size);
    const size_t at = out.size();
    out.resize(at + size);
    // A failed read drops everything built so far, not just this record.
    if (size != 0 && !store.read(*r, out.data() + at)) return {};  // matches no signature
  }
  return out;
}

std::vector<uint8_t> encodeSignature(const PackageSignature& signature) {
  std::vector<uint8_t> out;
  out.reserve(kSignatureResourceSize);
  append(out, kSignatureMagic, sizeof kSignatureMagic);
  append(out, signature.signer.data(), signature.signer.size());
  append(out, signature.signature.data(), signature.signature.size());
  return out;
}

std::optional<PackageSignature> decodeSignature(std::span<const uint8_t> bytes) {
  // The size test runs first, so memcmp never reads past a shorter span; padded or truncated data
  // is rejected too.
  if (bytes.size() != kSignatureResourceSize ||
      std::memcmp(bytes.data(), kSignatureMagic, sizeof kSignatureMagic) != 0)
    return std::nullopt;
  PackageSignature s;
  const uint8_t* p = bytes.data() + sizeof kSignatureMagic;
  std::copy(p, p + kPublicKeySize, s.signer.begin());
  std::copy(p + kPublicKeySize, p + kPublicKeySize + kSignatureSize, s.signature.begin());
  return s;
}

StoredSignature storedSignature(const sys::ResourceStore& store) {
  const sys::ResourceType sigType = signatureType();
  StoredSignature found;
  size_t count = 0;
  const sys::Resource* only = nullptr;
  for (const sys::Resource& r : store.resources()) {
    if (r.type != sigType) continue;
    ++count;
    only = &r;
  }
  // With no signature resource the state stays kNone and the signature keeps its default value.
  if (count == 0) return found;
  // Exactly one signature, under its own id: anything else is not a signature this tool made.
  const std::optional<PackageSignature> decoded =
      count == 1 && only->id == kSignatureId ? decodeSignature(only->data) : std::nullopt;
  if (!decoded) {
    found.state = SignatureState::kMalformed;
    return found;
  }
  found.state = SignatureState::kPresent;
  found.signature = *decoded;
  return found;
}

bool signatureMatches(const sys::ResourceStore& store, const PackageSignature& signature) {
  return verifySignature(signature.signer, canonicalPackageBytes(store), signature.signature);
}

}  // namespace trust
