#include <gtest/gtest.h>

#include "Classes/store/KLAlbum.h"
#include "Classes/store/KLAsset.h"
#include "Classes/store/KLSizes.h"

TEST(SizeOfNSString, CountsUTF16Units) {
  EXPECT_EQ(SizeOfNSString(std::optional<std::string>()), 0u);
  EXPECT_EQ(SizeOfNSString(""), 8u);
  EXPECT_EQ(SizeOfNSString("abc"), 14u);
}
