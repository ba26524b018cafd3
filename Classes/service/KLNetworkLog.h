#pragma once

// The network trace written while the logNetwork setting is on: one line per message, on standard
// error by default, each prefixed with the program's name and process id. Credentials never reach
// it: callers replace passwords and tickets by kMask before they write.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace KLNetworkLog {

inline constexpr std::string_view kMask = "********";

void write(const std::string& message);

// Where lines go from now on; returns the previous sink. An empty sink restores standard error.
using Sink = std::function<void(const std::string& message)>;
Sink setSink(Sink sink);

// text with the character data of every element named in names (as <name>...</name>, with or
// without attributes) replaced by kMask. Text that is not XML comes back unchanged.
std::string maskElements(std::string_view text, std::initializer_list<std::string_view> names);

// bytes read as UTF-8 text, or "(null)" when they are not valid UTF-8 (as the trace has always
// shown a body that is not text).
std::string textOrNull(std::string_view bytes);

}  // namespace KLNetworkLog
