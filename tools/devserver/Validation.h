#pragma once

// Checks of what users type into account forms. Each returns nullopt when the value is acceptable,
// else a short reason for the error envelope.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devserver::validation {

// Text without the spaces, tabs and line breaks around it. The client checks typed text trimmed but
// sends it as typed; names, e-mail addresses and personal URL names are kept and looked up trimmed.
std::string trimmed(std::string_view text);

// Valid UTF-8 without control characters, at most maxCodePoints code points.
std::optional<std::string> textProblem(std::string_view text, size_t maxCodePoints);
// A name: text of 1 to 50 code points that is not only white space.
std::optional<std::string> nameProblem(std::string_view name);
// name@domain.tld: no white space, one "@", a local part, a domain with a dot and no empty label.
std::optional<std::string> emailProblem(std::string_view email);
// 6 to 128 characters.
std::optional<std::string> passwordProblem(std::string_view password);
// 3 to 20 ASCII letters and digits: it becomes part of web addresses.
std::optional<std::string> personalDomainProblem(std::string_view personalDomain);

// An upload's idempotency key: 1 to 255 visible ASCII characters (no spaces).
std::optional<std::string> idempotencyKeyProblem(std::string_view key);

// "true" or "false"; nullopt for anything else.
std::optional<bool> parseBoolean(std::string_view text);
// A decimal number from 0 to 2147483647 with nothing around it.
std::optional<int64_t> parseNonNegative(std::string_view text);

}  // namespace devserver::validation
