#pragma once

// The few cryptographic pieces of the service, all on OpenSSL: random tokens, password hashing,
// digests for stored secrets and the HMAC of signed requests.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace devserver::crypto {

// count random bytes from the operating system's generator, as lower-case hexadecimal (2 * count digits).
std::string randomHex(size_t count);
std::vector<uint8_t> randomBytes(size_t count);

// SHA-256 of text as lower-case hexadecimal: how tickets and one-time tokens are stored.
std::string sha256Hex(std::string_view text);

// PBKDF2-HMAC-SHA256 of password with salt and iterations; 32 bytes.
std::vector<uint8_t> pbkdf2(std::string_view password, const std::vector<uint8_t>& salt, int iterations);

// HMAC-SHA1 of message keyed with key (both taken byte for byte), Base64-encoded with "=" padding.
std::string hmacSha1Base64(std::string_view key, std::string_view message);

// Comparison whose duration does not depend on where the inputs differ.
bool constantTimeEquals(std::string_view a, std::string_view b);
bool constantTimeEquals(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace devserver::crypto
