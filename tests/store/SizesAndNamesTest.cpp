#include <gtest/gtest.h>

#include "Classes/store/KLCacheFileName.h"
#include "Classes/store/KLLruMap.h"
#include "Classes/store/KLMemorySizes.h"

TEST(KLCacheFileName, PlainIdsKeepTheirNamesOthersAreEncodedReversibly) {
  struct Case {
    std::string id;
    std::string name;
  } cases[] = {
      {"12345", "12345"},
      {"a-b_c.d", "a-b_c.d"},
      {"..", "%2E."},
      {".hidden", "%2Ehidden"},
      {"a/b", "a%2Fb"},
      {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
      {std::string("a\0b", 3), "a%00b"},
      {"tab\there", "tab%09here"},
      {"100%", "100%25"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KLCacheFileName(c.id), c.name) << c.name;
    EXPECT_EQ(KLCacheIDFromFileName(c.name), c.id) << c.name;
  }
  EXPECT_EQ(KLCacheFileName(""), std::nullopt);
  EXPECT_EQ(KLCacheFileName(std::string(300, 'x')), std::nullopt);
  // Names no id has: not canonical, or not an encoding at all.
  for (const char* name : {"", ".", "..", ".x", "%2e.", "%41", "%4", "a%zz", "a/b", "a b"})
    EXPECT_EQ(KLCacheIDFromFileName(name), std::nullopt) << name;
}

TEST(SizeOfLargestUIImage, IsThreeQuartersOfTheMemoryAbove50MiBAndNeverWraps) {
  struct Case {
    uint32_t userMemory;
    uint32_t largest;
  } cases[] = {{100, 37}, {50, 0}, {49, 0}, {0, 0}, {1074, 768}, {UINT32_MAX, 3221225433u}};
  for (const Case& c : cases) EXPECT_EQ(SizeOfLargestUIImage(c.userMemory), c.largest) << c.userMemory;
  EXPECT_GT(SizeOfUserMemory(), 0u);
}

TEST(SizeOfUserMemory, ReadsMemTotalAndTheCgroupLimit) {
  EXPECT_EQ(KLMemTotalFromMeminfo("MemTotal:       16318000 kB\nMemFree: 1 kB\n"), 16318000ull * 1024);
  EXPECT_EQ(KLMemTotalFromMeminfo("MemFree: 1 kB\nMemTotal: 2048 kB\n"), 2048ull * 1024);
  EXPECT_EQ(KLMemTotalFromMeminfo("XMemTotal: 5 kB\n"), std::nullopt);
  EXPECT_EQ(KLMemTotalFromMeminfo(""), std::nullopt);
  EXPECT_EQ(KLCgroupMemoryLimit("536870912\n"), 536870912u);
  EXPECT_EQ(KLCgroupMemoryLimit("max\n"), std::nullopt);
}

TEST(SizeOfUIImage, CountsEightBytesPerPoint) {
  auto image = gfx::Image::create(std::make_unique<uint8_t[]>(300 * 200 * 4),
                                  {300, 200, 1200, gfx::PixelFormat::Argb32});
  EXPECT_EQ(SizeOfUIImage(*image), 480000u);
  EXPECT_EQ(SizeOfUIImageInMB(*image), 0u);
}

TEST(KLLruMap, KeepsRecencyOrderThroughEveryOperation) {
  KLLruMap<int> map;
  for (int i = 0; i < 5; ++i) map.insertFront("k" + std::to_string(i), i);
  map.touch("k1");
  map.erase("k3");
  map.insertBack("k9", 9);
  map.insertFront("k0", 100);  // an existing key: moved and replaced
  std::vector<std::string> order;
  for (const auto& [key, value] : map) order.push_back(key);
  EXPECT_EQ(order, (std::vector<std::string>{"k0", "k1", "k4", "k2", "k9"}));
  EXPECT_EQ(*map.find("k0"), 100);
  EXPECT_EQ(map.back().first, "k9");
  EXPECT_FALSE(map.touch("k3"));
  EXPECT_EQ(map.size(), 5u);
}
