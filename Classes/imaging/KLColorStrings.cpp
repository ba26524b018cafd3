/*
 * Turns "#rrggbb" text into an opaque colour. hexDigit reads one character,
 * ConvertToColorComponent folds the digits into a number over 255, and ParseColorString checks
 * length and hash before converting the three two-digit slices.
 */
#include "Classes/imaging/KLColorStrings.h"

#include <cstdint>

#include "Platform/base/Assert.h"

namespace {

unsigned hexDigit(char c) {
  if (c >= '0' && c <= '9') return unsigned(c - '0');
  if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
  return 0;
}

}  // namespace

float ConvertToColorComponent(std::string_view hex) {
  uint32_t value = 0;  // wraps for absurdly long text instead of overflowing
  // Each digit shifts the value one hexadecimal place: "80" gives 8 * 16 + 0 = 128, then 128 / 255
  // ≈ 0.502.
  for (char c : hex) value = value * 16 + hexDigit(c);
  return float(value) / 255.0f;
}

std::optional<gfx::Color> ParseColorString(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  return gfx::Color::rgb(ConvertToColorComponent(text.substr(1, 2)),
                         ConvertToColorComponent(text.substr(3, 2)),
                         ConvertToColorComponent(text.substr(5, 2)), 1);
}

gfx::Color ConvertToUIColor(std::string_view text) {
  KL_ASSERT(text.size() == 7);
  KL_ASSERT(text[0] == '#');
  return *ParseColorString(text);
}
