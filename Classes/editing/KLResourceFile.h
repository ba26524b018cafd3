#pragma once
// What the preset and frame readers share: reading one resource file of XML, and reading its
// attributes strictly. These files come with the application but are read like outside input: every
// number is checked, and a file that breaks a rule is refused with one sentence naming the file.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/base/ErrorOr.h"
#include "Platform/xml/XmlParser.h"

// Nesting allowed in a preset or frame file: far more than any look needs.
inline constexpr int KLResourceFileMaxDepth = 16;
// Larger files are not presets or frames.
inline constexpr size_t KLResourceFileMaxBytes = 256 * 1024;

// The file's bytes; an Error naming the file when it cannot be read or is too large.
base::ErrorOr<std::string> KLReadResourceFile(const std::string& path);

// The file name without folder and extension ("/x/Sepia.preset" -> "Sepia").
std::string KLResourceIdentifier(const std::string& path);

std::optional<std::string_view> KLAttributeNamed(std::span<const xml::Attribute> attributes,
                                                 std::string_view name);

// A finite decimal number making up the whole text ("0.5", "-3", "1e2"); nullopt for anything else.
std::optional<float> KLParseNumber(std::string_view text);
