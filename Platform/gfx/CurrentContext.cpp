/*
 * Keeps a per-thread stack of context pointers: each push needs a matching pop, and the top, or
 * nullptr when empty, is current.
 */
#include "Platform/gfx/CurrentContext.h"

#include <vector>

#include "Platform/base/Assert.h"

namespace gfx {
namespace {
thread_local std::vector<Context*> contextStack;
}

void pushCurrentContext(Context* context) { contextStack.push_back(context); }

void popCurrentContext() {
  KL_ASSERT(!contextStack.empty());
  contextStack.pop_back();
}

Context* currentContext() { return contextStack.empty() ? nullptr : contextStack.back(); }

}  // namespace gfx
