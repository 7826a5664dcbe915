/*
 * Encrypts and decrypts byte strings with AES-256-GCM under one random key kept in a file. Both
 * directions get the key from key(), which caches it in memory under a mutex; only protecting may
 * create it, since a newly made key could not open an existing blob. Each blob carries its own
 * nonce and tag, so opening it needs nothing more than the key.
 */
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "os/posix/posix.h"

namespace vsk {
namespace {

constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr char kMagic[] = "VSK1";  // blob layout: magic, nonce, ciphertext, tag

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

unsigned char* bytes(std::string& s) {
  return reinterpret_cast<unsigned char*>(s.data());
}
const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

KeyFileProtector::KeyFileProtector(FilePort& files, std::string keyPath)
    : files_(files), keyPath_(std::move(keyPath)) {}

std::optional<std::string> KeyFileProtector::key(bool create) {
  // Held through reading and making the key, so that two threads starting together cannot each
  // write a different one.
  std::lock_guard lock(keyMu_);
  if (!key_.empty()) return key_;
  if (auto k = files_.readFile(keyPath_, 1024); k && k->size() == kKeyBytes) {
    key_ = *k;
    return k;
  }
  if (!create) return std::nullopt;
  std::string k(kKeyBytes, '\0');
  if (RAND_bytes(bytes(k), kKeyBytes) != 1) return std::nullopt;
  if (!files_.writePrivateFile(keyPath_, k)) return std::nullopt;
  // Cached only after the file is written, so no blob is made under a key that would be lost at
  // exit.
  key_ = k;
  return k;
}

std::optional<std::string> KeyFileProtector::protectBytes(std::string_view plain) {
  auto k = key(true);
  if (!k) return std::nullopt;
  std::string out(kMagic);
  std::string nonce(kNonceBytes, '\0');
  // A fresh nonce for each blob: GCM loses its protection when one repeats under the same key.
  if (RAND_bytes(bytes(nonce), kNonceBytes) != 1) return std::nullopt;
  out += nonce;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string cipher(plain.size(), '\0');
  int len = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(*k), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain),
                        static_cast<int>(plain.size())) != 1)
    return std::nullopt;
  int fin = 0;
  std::string tag(kTagBytes, '\0');
  if (EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
    return std::nullopt;
  return out + cipher + tag;
}

std::optional<std::string> KeyFileProtector::unprotectBytes(std::string_view blob) {
  // sizeof counts the closing null, so the head is 5 - 1 + 12 = 16 bytes; a 37-byte blob then
  // holds 37 - 16 - 16 = 5 bytes of ciphertext.
  constexpr size_t kHead = sizeof(kMagic) - 1 + kNonceBytes;
  if (blob.size() < kHead + kTagBytes || !blob.starts_with(kMagic)) return std::nullopt;
  auto k = key(false);
  if (!k) return std::nullopt;
  auto nonce = blob.substr(sizeof(kMagic) - 1, kNonceBytes);
  auto cipher = blob.substr(kHead, blob.size() - kHead - kTagBytes);
  std::string tag(blob.substr(blob.size() - kTagBytes));
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string plain(cipher.size(), '\0');
  int len = 0, fin = 0;
  // The final step compares the tag, so the tag is set before it, and plain is returned only once
  // it matches.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(*k), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher),
                        static_cast<int>(cipher.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &fin) != 1)
    return std::nullopt;  // wrong key or altered blob
  return plain;
}

}  // namespace vsk
