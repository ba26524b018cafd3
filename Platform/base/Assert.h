#pragma once

// KL_ASSERT(condition): a broken programming contract. Prints the function, the source unit
// ("Classes/KLBitmapContext") and the condition text, then aborts. Never used for bad input.

namespace base {
[[noreturn]] void assertionFailed(const char* function, const char* file, int line, const char* condition);
}

#define KL_ASSERT(condition)                                             \
  do {                                                                   \
    if (!(condition)) [[unlikely]]                                       \
      ::base::assertionFailed(__func__, __FILE__, __LINE__, #condition); \
  } while (0)
