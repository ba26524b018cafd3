#pragma once

// Text from elsewhere (a service, a file) made safe to write to a terminal: nothing in it can move
// the cursor, change colours, retitle the window or reorder what is shown after it.

#include <string>
#include <string_view>

namespace base {

// text with every control character a terminal acts on replaced by a space: C0 (below U+0020) and
// DEL, C1 (U+0080 to U+009F), and the bidirectional embeddings, overrides and isolates (U+202A to
// U+202E, U+2066 to U+2069). Bytes that are not UTF-8 become U+FFFD, so that a terminal reading
// another encoding never meets a lone C1 byte. Everything else is kept as it is.
std::string terminalText(std::string_view text);

}  // namespace base
