#pragma once

// The signature of account creation, the one signed call: the form fields' names sorted without
// regard to case, each followed by its value in lower case, all run together; HMAC-SHA1 of that
// text keyed with the shared secret and a zero byte after it (33 bytes); the digest in Base64.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace KLMivlakSignature {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The text that is signed. The order of fields whose names differ only in case is kept.
std::string signatureText(const Fields& fields);

// HMAC-SHA1 of text (up to its first zero byte) keyed with secret followed by one zero byte, in
// Base64 (28 characters).
std::string signature(std::string_view text, std::string_view secret);

// text in lower case, character by character (Unicode's simple mappings); bytes that are not
// UTF-8 stay as they are.
std::string lowercase(std::string_view text);

}  // namespace KLMivlakSignature
