#pragma once

// The signature of account-creation requests (header X-Api-Sig): the form's field names sorted without
// regard to case, each followed by its value in lower case, concatenated without separators; HMAC-SHA1
// of that text keyed with the developer's 32-character shared secret plus one zero byte (33 bytes);
// Base64 with "=" padding.

#include <string>
#include <utility>
#include <vector>

namespace devserver::signature {

using Fields = std::vector<std::pair<std::string, std::string>>;

std::string signedText(const Fields& fields);
std::string expectedSignature(const Fields& fields);

// Lower case as the client computes it: every code point mapped on its own (simple case mapping);
// bytes that are not UTF-8 are left as they are.
std::string lowercase(const std::string& text);

}  // namespace devserver::signature
