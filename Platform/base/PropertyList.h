#pragma once

// Property lists, binary (version 1.0) and XML, through libplist. Files written here load in any
// property-list reader.

#include <optional>
#include <span>
#include <string>

#include "Platform/base/Value.h"

namespace base::plist {

enum class Format { Binary, Xml };

// Parses a binary or XML property list; nullopt when the bytes are not one.
std::optional<Value> parse(std::span<const uint8_t> bytes);
// Serialises value; a Null value (or one inside a container) is left out, as no format can hold it.
Data serialize(const Value& value, Format format);

// Reads a property-list file; nullopt when it is missing, unreadable or not a property list.
std::optional<Value> readFile(const std::string& path);
// Writes atomically (a crash leaves the old file or the new one, never half of one).
bool writeFile(const std::string& path, const Value& value, Format format, unsigned mode = 0644);

}  // namespace base::plist
