#pragma once

// The current drawing context of the calling thread: a stack, so that focusing on one context
// while another is current nests. Code that draws "into the current context" asks for the top.

namespace gfx {

class Context;

void pushCurrentContext(Context* context);
void popCurrentContext();   // without a matching push: a programming error
Context* currentContext();  // nullptr when the stack is empty

}  // namespace gfx
