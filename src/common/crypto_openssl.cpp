/*
 * Implements the crypto wrappers on OpenSSL's EVP interface, with random bytes taken from the
 * kernel. Sealing and opening share one layout, nonce, cipher text, tag, so a change to one must
 * be made in the other. The one-shot digests go through a common helper, while the stream class
 * keeps an OpenSSL context from construction to destruction. Failures surface differently: missing
 * randomness or a failed digest setup throws, sealing and opening return an error, and signature
 * checking returns false.
 */
#include "common/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace tk::common {
namespace {

// Twelve bytes is OpenSSL's default nonce length for GCM, so neither direction has to set it.
constexpr int kNonce = 12, kTag = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
// OpenSSL writes straight into the string's buffer, so the string must already have its full size.
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// The output is sized from the algorithm: 20 bytes for SHA-1, 32 for SHA-256.
std::string digest(const EVP_MD* md, std::string_view data) {
  std::string out(EVP_MD_get_size(md), '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), bytes(out), &len, md, nullptr) != 1) throw std::runtime_error("digest");
  return out;
}

}  // namespace

// Straight from the kernel, whose generator OpenSSL's would only be seeded from: a
// program that needs nothing else of OpenSSL (the launcher until it first calls the
// server) never pays the 2 MB that setting OpenSSL up makes resident.
std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what it has; for n = 0 it makes no call.
  for (std::size_t got = 0; got < n;) {
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw std::runtime_error("no cryptographic random source");
    got += static_cast<std::size_t>(r);
  }
  return out;
}

// The result is 28 bytes longer than the text: 100 bytes become 12 + 100 + 16 = 128.
Expected<std::string> seal(std::string_view key, std::string_view plain) {
  if (key.size() != 32) return fail("seal: bad key");
  // A new nonce for each call, because repeating one under the same key breaks GCM's secrecy and
  // its tag.
  std::string nonce = randomBytes(kNonce);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out = nonce;
  out.resize(kNonce + plain.size() + kTag);
  int len = 0, fin = 0;
  // The steps must run in this order, and the first failure skips the rest; the tag exists only
  // after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonce, &len, bytes(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonce + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, bytes(out) + kNonce + plain.size()) != 1)
    return fail("seal: encryption failed");
  return out;
}

Expected<std::string> open(std::string_view key, std::string_view sealed) {
  if (key.size() != 32) return fail("open: bad key");
  // Exactly 28 bytes is a sealed empty text and passes; anything shorter would make the size
  // subtractions below wrap around.
  if (sealed.size() < kNonce + kTag) return fail("open: data too short");
  std::string_view nonce = sealed.substr(0, kNonce), tag = sealed.substr(sealed.size() - kTag);
  std::string_view body = sealed.substr(kNonce, sealed.size() - kNonce - kTag);
  std::string out(body.size(), '\0');
  // OpenSSL takes the tag through a non-const pointer, so it gets a copy.
  std::string tagCopy(tag);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0, fin = 0;
  // The tag must be set before the final step, which compares it. Until that succeeds the
  // decrypted bytes are unverified, so they are returned only afterwards.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(body), static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, bytes(tagCopy)) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &fin) != 1)
    return fail("open: the data was altered or belongs to another key");
  return out;
}

// A key of the wrong length yields no key object and so false, like a bad signature.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; it also needs the whole message in
  // one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
  // counts as valid.
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message), message.size()) == 1;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Two empty texts are equal, and their pointers, which may be null, never reach OpenSSL.
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha1(std::string_view data) { return digest(EVP_sha1(), data); }

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("digest");
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256Stream::update(std::string_view data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

// Ends the computation: the context isn't set up again, so no update or second finish may follow.
std::string Sha256Stream::finish() {
  std::string out(32, '\0');
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), bytes(out), &len);
  return out;
}
std::string sha256(std::string_view data) {
  // Fetched once: EVP_sha256() would have OpenSSL look the digest up again on every call,
  // which costs more than hashing a session token.
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  // If the fetch failed, the null is kept and each call uses the built-in SHA-256 handle.
  return digest(fetched ? fetched : EVP_sha256(), data);
}

}  // namespace tk::common
