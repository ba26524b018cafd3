#pragma once

// The "Localized" string table: every text the user sees is looked up here by key. A key without an
// entry shows the key itself.

#include <string>

namespace base {

// The text for key from Resources/Localized.strings (read once, on first use; any thread).
std::string localized(const std::string& key);

// A localized text used as a format with one argument: its first "%@" or "%d" becomes argument.
std::string formatLocalized(const std::string& key, const std::string& argument);
// The same for a format already looked up.
std::string formatText(const std::string& format, const std::string& argument);

// Drops the loaded table so the next lookup reads the file again (for tests that switch resources).
void reloadLocalizedStrings();

}  // namespace base
