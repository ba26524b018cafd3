// GoogleTest, parsed once per test executable.
#pragma once

#include <gtest/gtest.h>
