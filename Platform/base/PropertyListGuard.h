#pragma once

// A check of a property list's shape made before libplist sees the bytes. libplist parses nested
// containers by recursion and copies an object once for every reference to it, so a small hostile
// file (deep nesting, or a binary file whose objects share their children) exhausts the stack or
// memory inside the library. These scans look only at structure and use no recursion of their own.

#include <cstdint>
#include <span>

namespace base::plist {

// True when no path from the root of a binary property list passes through more than maxDepth
// containers, no object contains itself, no string holds a NUL character (libplist asserts on
// one), and the tree that sharing expands into has no more objects than the file has bytes (plus a
// small allowance): writers share leaf values, never containers, so a genuine file stays under that
// bound. False for anything malformed.
bool binaryShapeIsSafe(std::span<const uint8_t> bytes, int maxDepth);

// True when elements of an XML property list nest no deeper than maxDepth (comments, CDATA
// sections, processing instructions and declarations are skipped) and no byte is NUL.
bool xmlShapeIsSafe(std::span<const uint8_t> bytes, int maxDepth);

}  // namespace base::plist
