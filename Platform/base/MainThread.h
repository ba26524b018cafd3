#pragma once

// KL_ASSERT_MAIN_THREAD(): the calling function belongs to the main run loop's thread. Put it first
// in every public entry point of a class that is not thread-safe and lives on the main thread, in
// place of a "main thread only" comment, so that a call from a worker stops the program at once
// instead of racing.

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

#define KL_ASSERT_MAIN_THREAD() KL_ASSERT(::base::RunLoop::isMainThread())
