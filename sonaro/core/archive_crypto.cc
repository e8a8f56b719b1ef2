#include "sonaro/core/archive_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

#include "sonaro/core/exceptions.h"

namespace sonaro {
SONARO_PROFILE_BEGIN
namespace {

// Runs once what decrypting a member needs (the key derivation and the
// cipher), so that each algorithm's lazily made tables are made here, where
// a failure is seen; false when any step failed.
bool start_crypto() {
  if (OPENSSL_init_crypto(0, nullptr) != 1) return false;
  // The start answers success even when the default context failed to make
  // its lock; asking for the context gives that context's own outcome.
  if (OSSL_LIB_CTX_get0_global_default() == nullptr) return false;
  const unsigned char salt[8] = {};
  unsigned char key[16];
  if (PKCS5_PBKDF2_HMAC_SHA1("p", 1, salt, sizeof salt, 1, sizeof key, key) != 1) return false;
  const std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  return cipher && EVP_EncryptInit_ex(cipher.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) == 1;
}

}  // namespace

void require_archive_crypto() {
  // Once failed, the library's state is unknown: it is never used again.
  static const bool started = start_crypto();
  if (!started) {
    throw runtime_exception("Error:zarc: the cryptography of encrypted archives could not start (out of memory)");
  }
}

SONARO_PROFILE_END
}  // namespace sonaro
