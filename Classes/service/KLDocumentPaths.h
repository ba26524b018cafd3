#pragma once

// Reading values out of a document (see KLDocument.h) by path.
//
// A path is a sequence of steps separated by the delimiters "/" and "#", read from the left:
//   "results"            the first step names the root itself: it resolves to the root when the
//                        root's element name is that name, else to nothing;
//   "results/albums"     "/" and a name: the first child element with that name;
//   "results#status"     "#" and a name: that attribute of the node;
//   "results/@children"  "/" and a name beginning with "@": that entry of the node ("@children",
//                        "@contents", "@attributes", "@elementName").
// An attribute or entry step ends the path: nothing may follow it. A run of two or more delimiters
// leaves the value as it is; a path that begins with a delimiter resolves to nothing. Any step that
// finds nothing makes the whole path resolve to nothing, and every query of nothing gives nothing
// (0, false, the 1970 epoch). A node taken from a "@children" list can itself serve as root:
// "album#id" on an album node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Classes/service/KLDocument.h"
#include "Platform/base/Value.h"

namespace KLDocumentPaths {

// The value found (a node, a list of nodes, an attribute dictionary or a string); nothing when the
// path does not resolve or rootObject is not a node.
KLDocumentObject objectAtPath(std::string_view path, KLDocumentObject rootObject);

// The string found with white space and line breaks removed at both ends; nullopt when nothing was
// found or what was found is not a string.
std::optional<std::string> stringAtPath(std::string_view path, KLDocumentObject rootObject);

// The string found read as a decimal integer: leading white space skipped, an optional sign, then
// digits, clamped to the 32-bit range. 0 when nothing was found or it does not begin with a number.
int32_t intAtPath(std::string_view path, KLDocumentObject rootObject);

// True exactly when the string found is "true".
bool boolAtPath(std::string_view path, KLDocumentObject rootObject);

// The string found read as a decimal number of seconds since 1970-01-01 00:00:00 UTC.
base::Date dateAtPath(std::string_view path, KLDocumentObject rootObject);

// The string found read as a decimal number of milliseconds since 1970-01-01 00:00:00 UTC.
base::Date offsetDateAtPath(std::string_view path, KLDocumentObject rootObject);

}  // namespace KLDocumentPaths
