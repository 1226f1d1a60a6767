// A fresh Ed25519 key pair as PEM texts, as `openssl genpkey -algorithm ed25519` and
// `openssl pkey -pubout` make them.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <string>

namespace testutil {

struct PemKeyPair {
  std::string privatePem;
  std::string publicPem;
};

inline std::string drainBio(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(size));
  BIO_free(bio);
  return text;
}

// A key type OpenSSL makes without parameters: "ED25519" or "ED448".
inline PemKeyPair makeKeyPair(const char* type = "ED25519") {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  PemKeyPair pair;
  if (key == nullptr) return pair;
  BIO* priv = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(priv, key, nullptr, nullptr, 0, nullptr, nullptr);
  BIO* pub = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(pub, key);
  pair.privatePem = drainBio(priv);
  pair.publicPem = drainBio(pub);
  EVP_PKEY_free(key);
  return pair;
}

}  // namespace testutil
