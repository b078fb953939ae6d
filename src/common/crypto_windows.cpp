// The Windows build's cryptography: libsodium for random bytes, SHA-256, AES-256-GCM and
// Ed25519, and the system's bcrypt for SHA-1, which libsodium doesn't have. Nothing here
// needs a TLS library: WinHTTP does the program's TLS.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>
#include <sodium.h>

#include <mutex>
#include <stdexcept>

#include "common/crypto.h"

namespace tk::common {
namespace {

// These are 12 and 16 bytes, the same layout as in the OpenSSL build, so data sealed by one build
// opens in the other with the same key.
constexpr std::size_t kNonce = crypto_aead_aes256gcm_NPUBBYTES, kTag = crypto_aead_aes256gcm_ABYTES;

// Has to run before the random source and the AES check are used. sodium_init returns 1 when the
// library is already set up, so only a negative value is a failure. If the lambda throws, the flag
// stays unset and the next call tries again.
void sodiumReady() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("no cryptographic random source");
  });
}

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// AES-GCM in libsodium needs the processor's AES instructions, which every x86-64
// processor that runs a supported Windows has; the check keeps a missing one an error.
Expected<void> aesReady() {
  // libsodium detects the processor's features during its initialisation, so asking about AES
  // before that would give a wrong no.
  sodiumReady();
  if (!crypto_aead_aes256gcm_is_available()) return fail("AES-GCM is not available on this processor");
  return {};
}

}  // namespace

std::string randomBytes(std::size_t n) {
  sodiumReady();
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

// The result starts as the random nonce and is then grown to hold cipher text and tag; 5 bytes of
// plain text give 33. The resize comes before any pointer into the buffer is taken, since it may
// move the data.
Expected<std::string> seal(std::string_view key, std::string_view plain) {
  if (key.size() != crypto_aead_aes256gcm_KEYBYTES) return fail("seal: bad key");
  if (auto ready = aesReady(); !ready) return std::unexpected(ready.error());
  std::string out = randomBytes(kNonce);
  out.resize(kNonce + plain.size() + kTag);
  unsigned long long len = 0;
  // One call writes the cipher text with the tag directly behind it. The null arguments mean no
  // additional data and no secret nonce. The nonce is passed as a view into out, because substr on
  // the string itself would make a copy.
  crypto_aead_aes256gcm_encrypt(bytes(out) + kNonce, &len, bytes(plain), plain.size(), nullptr, 0, nullptr,
                                bytes(std::string_view(out).substr(0, kNonce)), bytes(key));
  return out;
}

Expected<std::string> open(std::string_view key, std::string_view sealed) {
  if (key.size() != crypto_aead_aes256gcm_KEYBYTES) return fail("open: bad key");
  // The 28 bytes of nonce and tag are the least a sealed text can have; without this check the
  // subtraction for out would wrap around to a huge size.
  if (sealed.size() < kNonce + kTag) return fail("open: data too short");
  if (auto ready = aesReady(); !ready) return std::unexpected(ready.error());
  std::string out(sealed.size() - kNonce - kTag, '\0');
  unsigned long long len = 0;
  // The input is everything after the nonce, tag included, as libsodium expects them joined. A
  // nonzero result means the tag didn't match, and out is then dropped.
  if (crypto_aead_aes256gcm_decrypt(bytes(out), &len, nullptr, bytes(sealed.substr(kNonce)), sealed.size() - kNonce,
                                    nullptr, 0, bytes(sealed.substr(0, kNonce)), bytes(key)) != 0)
    return fail("open: the data was altered or belongs to another key");
  return out;
}

bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature) {
  sodiumReady();
  // libsodium takes key and signature as bare pointers and reads fixed sizes, 32 and 64 bytes, so
  // both lengths must be checked first or it could read past their ends.
  if (publicKey.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
  return crypto_sign_verify_detached(bytes(signature), bytes(message), message.size(), bytes(publicKey)) == 0;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // The length isn't hidden: unequal sizes return at once, and only the contents are compared in
  // constant time.
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha1(std::string_view data) {
  std::string out(20, '\0');
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The chain stops at the first step that fails, leaving later handles null, so the cleanup below
  // closes just what was opened.
  bool ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0)) &&
            BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(bytes(data)), static_cast<ULONG>(data.size()), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, bytes(out), static_cast<ULONG>(out.size()), 0));
  // The hash belongs to the provider and is destroyed before it. Both are released before the
  // throw, which would otherwise leak them.
  if (hash) BCryptDestroyHash(hash);
  if (alg) BCryptCloseAlgorithmProvider(alg, 0);
  if (!ok) throw std::runtime_error("digest");
  return out;
}

std::string sha256(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(bytes(out), bytes(data), data.size());
  return out;
}

Sha256Stream::Sha256Stream() : ctx_(new crypto_hash_sha256_state) {
  crypto_hash_sha256_init(static_cast<crypto_hash_sha256_state*>(ctx_));
}

// The cast is needed for more than the type check: deleting through a plain void* is undefined.
Sha256Stream::~Sha256Stream() { delete static_cast<crypto_hash_sha256_state*>(ctx_); }

void Sha256Stream::update(std::string_view data) {
  crypto_hash_sha256_update(static_cast<crypto_hash_sha256_state*>(ctx_), bytes(data), data.size());
}

// Call once, after the last update; the state isn't set up again for further data.
std::string Sha256Stream::finish() {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256_final(static_cast<crypto_hash_sha256_state*>(ctx_), bytes(out));
  return out;
}

}  // namespace tk::common
