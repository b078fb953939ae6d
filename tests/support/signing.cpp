/*
 * Loads the private key from the fixtures folder on each call, signs the message in one shot and
 * returns the raw signature as Base64.
 */
#include "support/signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <stdexcept>

#include "common/base64.h"

namespace tk::test {

std::string signRelease(std::string_view message) {
  std::FILE* f = std::fopen(TK_FIXTURES "/release-test.pem", "r");
  if (!f) throw std::runtime_error("no test release key");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects a
  // named digest.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
  unsigned char sig[64];
  std::size_t len = sizeof sig;
  EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return common::base64Encode(std::string_view(reinterpret_cast<const char*>(sig), len));
}

}  // namespace tk::test
