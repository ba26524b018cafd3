#pragma once

#include <string>

namespace base {

// A new random (version 4) UUID in its canonical form: 36 characters, upper-case hexadecimal,
// "8-4-4-4-12".
std::string makeUUIDString();

}  // namespace base
