#pragma once

// Text that goes into a form post as it is. The boundary is fixed, so a value that holds it could
// end its part early and smuggle in fields of its own; a file name sits in a quoted header.

#include <string>
#include <string_view>

// Whether value can be sent as a field without breaking the form.
bool KLMivlakFormValueIsSafe(std::string_view value);

// fileName as one quoted header value: quotes, backslashes and control characters become "_".
std::string KLMivlakFormFileName(std::string_view fileName);
