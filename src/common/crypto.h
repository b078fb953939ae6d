#pragma once
// Thin wrappers over the cryptography the program needs: OpenSSL on Linux; on Windows
// the system's bcrypt and libsodium (crypto_openssl.cpp, crypto_windows.cpp).
#include <string>
#include <string_view>

#include "common/error.h"

namespace tk::common {

// Random bytes from the system's cryptographic source.
std::string randomBytes(std::size_t n);

// AES-256-GCM with a 32-byte key: the output is a 12-byte random nonce, the cipher
// text and the 16-byte tag. `open` refuses anything altered or sealed with another key.
Expected<std::string> seal(std::string_view key, std::string_view plain);
Expected<std::string> open(std::string_view key, std::string_view sealed);

// Equality that takes the same time wherever the texts differ; for secrets.
bool constantTimeEqual(std::string_view a, std::string_view b);

// Digests as raw bytes.
std::string sha1(std::string_view data);
std::string sha256(std::string_view data);

// Whether `signature` is a valid Ed25519 signature of `message` by the raw 32-byte
// `publicKey`.
bool ed25519Verify(std::string_view publicKey, std::string_view message, std::string_view signature);

// SHA-256 of data that arrives in pieces.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view data);
  std::string finish();  // raw bytes

 private:
  void* ctx_;
};

}  // namespace tk::common
