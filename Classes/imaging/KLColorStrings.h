#pragma once

// Colours written as text in preset files: a hash sign and six hexadecimal digits ("#ff8000").

#include <optional>
#include <string_view>

#include "Platform/gfx/Color.h"

// The hexadecimal number in text (0-9, a-f, A-F; any other character counts as 0) divided by 255.
float ConvertToColorComponent(std::string_view hex);

// The opaque colour of "#rrggbb"; nullopt for text of another length or without the hash sign.
std::optional<gfx::Color> ParseColorString(std::string_view text);

// The same for text known to be well formed: anything else is a programming error.
gfx::Color ConvertToUIColor(std::string_view text);
