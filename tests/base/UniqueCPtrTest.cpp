#include <gtest/gtest.h>

#include "Platform/base/UniqueCPtr.h"

namespace {

int freed = 0;
void freeCounter(int* value) {
  ++freed;
  delete value;
}

}  // namespace

TEST(UniqueCPtr, FreesOnceWithTheLibrarysFunctionAndNeverANullPointer) {
  freed = 0;
  { base::UniqueCPtr<int, freeCounter> empty; }
  {
    base::UniqueCPtr<int, freeCounter> released(new int(1));
    delete released.release();
  }
  EXPECT_EQ(freed, 0);
  {
    base::UniqueCPtr<int, freeCounter> owned(new int(2));
    base::UniqueCPtr<int, freeCounter> moved = std::move(owned);
    EXPECT_EQ(*moved, 2);
  }
  EXPECT_EQ(freed, 1);
}
