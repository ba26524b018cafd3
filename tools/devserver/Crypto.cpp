/*
 * Thin wrappers over OpenSSL that turn its status codes into std::runtime_error and its raw
 * digests into strings: hexadecimal for random tokens and SHA-256, Base64 for HMAC-SHA1, and a
 * 32-byte vector for PBKDF2. Both comparisons return false on unequal lengths at once and only
 * then compare the bytes with CRYPTO_memcmp.
 */
#include "tools/devserver/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace devserver::crypto {

namespace {

std::string toHex(const unsigned char* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    // The high nibble is written first, so byte 0xa7 becomes "a7".
    hex.push_back(digits[bytes[i] >> 4]);
    hex.push_back(digits[bytes[i] & 0x0f]);
  }
  return hex;
}

}  // namespace

std::vector<uint8_t> randomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  // RAND_bytes is not called for a count of zero, so an empty request returns an empty vector.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1)
    throw std::runtime_error("the random generator failed");
  return bytes;
}

std::string randomHex(size_t count) {
  std::vector<uint8_t> bytes = randomBytes(count);
  return toHex(bytes.data(), bytes.size());
}

std::string sha256Hex(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return toHex(digest, sizeof digest);
}

std::vector<uint8_t> pbkdf2(std::string_view password, const std::vector<uint8_t>& salt, int iterations) {
  std::vector<uint8_t> out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(out.size()),
                        out.data()) != 1)
    throw std::runtime_error("password hashing failed");
  return out;
}

std::string hmacSha1Base64(std::string_view key, std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
    throw std::runtime_error("HMAC failed");
  // Base64 needs 4 characters for each started group of 3 bytes, plus one for the NUL that
  // EVP_EncodeBlock writes; for SHA-1's 20 bytes that is 4 * 7 + 1 = 29.
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
  // EVP_EncodeBlock returns the length without the NUL (28 for SHA-1), so the resize drops the
  // terminator.
  base64.resize(static_cast<size_t>(written));
  return base64;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths, so sizes are checked first; a mismatch returns at once,
  // which means timing can reveal only the length.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool constantTimeEquals(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace devserver::crypto
