#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "Classes/store/KLAccount.h"
#include "Classes/store/KLAlbum.h"
#include "Classes/store/KLAsset.h"
#include "Classes/store/KLSizes.h"

TEST(SizeOfNSString, IsTwiceTheUTF16LengthPlusEight) {
  struct Case {
    std::optional<std::string> text;
    uint32_t size;
  } cases[] = {
      {std::nullopt, 0},
      {"", 8},
      {"abc", 14},
      {"caf\xC3\xA9", 16},       // é: one unit for two bytes
      {"\xE2\x82\xAC", 10},      // €: one unit for three bytes
      {"\xF0\x9F\x98\x80", 12},  // an emoji: a surrogate pair
      {"a\xFF"
       "b",
       14},              // a stray byte counts as one unit
      {"\xE2\x82", 12},  // a truncated sequence: one unit per byte
  };
  for (const auto& c : cases) EXPECT_EQ(SizeOfNSString(c.text), c.size) << (c.text ? *c.text : "(none)");
}

TEST(KLAlbum, EqualityAndHashFollowTheAlbumID) {
  KLAlbum a("href-a", "42"), b("href-b", "42"), c("href-a", "43");
  a.title = "One";
  b.title = "Other";
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_EQ(std::hash<KLAlbum>{}(a), std::hash<KLAlbum>{}(b));

  KLAlbum noID, otherNoID;
  EXPECT_TRUE(noID == noID);
  EXPECT_FALSE(noID == otherNoID);  // two albums without ids are not the same album

  std::unordered_set<KLAlbum> set{a, c};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_TRUE(set.count(b));
}

TEST(KLAlbum, MomentoKeepsFiveFieldsAndOmitsMissingOnes) {
  KLAlbum album("https://example.com/albums/7", "7");
  album.accountID = "acc";
  album.assetCount = 12;
  album.aclRead = "+public";
  album.personalDomain = "demo";
  album.parentID = "3";
  album.thumbnailAssetID = "99";

  base::Dictionary m = album.momento();
  EXPECT_EQ(m.size(), 4u);
  EXPECT_FALSE(m.count("title"));
  EXPECT_EQ(*m.at("href").string(), "https://example.com/albums/7");
  EXPECT_EQ(*m.at("albumID").string(), "7");
  EXPECT_EQ(*m.at("accountID").string(), "acc");
  EXPECT_EQ(*m.at("assetCount").integer(), 12);

  album.title = "Holidays";
  KLAlbum restored(album.momento());
  EXPECT_EQ(restored.href, album.href);
  EXPECT_EQ(restored.albumID, album.albumID);
  EXPECT_EQ(restored.title, "Holidays");
  EXPECT_EQ(restored.accountID, "acc");
  EXPECT_EQ(restored.assetCount, 12);
  // Nothing else comes back.
  EXPECT_FALSE(restored.aclRead);
  EXPECT_FALSE(restored.personalDomain);
  EXPECT_FALSE(restored.parentID);
  EXPECT_FALSE(restored.thumbnailAssetID);
  EXPECT_EQ(restored.albumType, KLAlbum::Type::Album);
}

TEST(KLAlbum, MomentoFromStoredFileToleratesOddValues) {
  // Stored settings are outside data: a count written as a string or out of range must not break anything.
  base::Dictionary m{{"albumID", "5"}, {"assetCount", "17"}, {"title", 3}};
  KLAlbum a(m);
  EXPECT_EQ(a.albumID, "5");
  EXPECT_EQ(a.assetCount, 17);
  EXPECT_EQ(a.title, "3");
  KLAlbum b(base::Dictionary{{"assetCount", int64_t{1} << 40}});
  EXPECT_EQ(b.assetCount, 0);
  EXPECT_FALSE(b.albumID);
}

TEST(KLAlbum, IsSharableOnlyWhenPublic) {
  KLAlbum a;
  EXPECT_FALSE(a.isSharable());
  for (const char* acl : {"", "+private", "+PUBLIC", "public", "+public "}) {
    a.aclRead = acl;
    EXPECT_FALSE(a.isSharable()) << acl;
  }
  a.aclRead = "+public";
  EXPECT_TRUE(a.isSharable());
}

TEST(Records, CalculateSizeCountsEveryStringField) {
  KLAlbum album;
  EXPECT_EQ(album.calculateSize(), 44u);
  album.href = "h";              // 10
  album.albumID = "id";          // 12
  album.personalDomain = "";     // 8
  album.aclRead = "+public";     // 22
  album.title = "T\xC3\xA9";     // 12
  album.parentID = "p";          // 10
  album.thumbnailAssetID = "t";  // 10
  album.accountID = "a";         // 10
  EXPECT_EQ(album.calculateSize(), 44u + 10 + 12 + 8 + 22 + 12 + 10 + 10 + 10);

  KLAsset asset("h", "id");
  EXPECT_EQ(asset.calculateSize(), 20u + 10 + 12);
  asset.accountID = "a";
  asset.caption = "";
  EXPECT_EQ(asset.calculateSize(), 20u + 10 + 12 + 10 + 8);
}

TEST(KLAlbumCompareTitle, IgnoresCaseAndOrdersAlbumLists) {
  auto titled = [](const char* t) {
    KLAlbum a;
    if (t) a.title = t;
    return a;
  };
  EXPECT_EQ(KLAlbumCompareTitle(titled("holidays"), titled("HOLIDAYS")), 0);
  EXPECT_LT(KLAlbumCompareTitle(titled("apple"), titled("Banana")), 0);
  EXPECT_GT(KLAlbumCompareTitle(titled("banana"), titled("Apple")), 0);
  EXPECT_LT(KLAlbumCompareTitle(titled("Album"), titled("album 2")), 0);
  EXPECT_LT(KLAlbumCompareTitle(titled(nullptr), titled("a")), 0);
  EXPECT_EQ(KLAlbumCompareTitle(titled(nullptr), titled("")), 0);
  // Case folds beyond ASCII.
  EXPECT_EQ(KLAlbumCompareTitle(titled("\xC3\x89T\xC3\x89"), titled("\xC3\xA9t\xC3\xA9")), 0);  // ÉTÉ, été
  EXPECT_EQ(KLAlbumCompareTitle(titled("\xD0\x9C\xD0\x9E\xD0\xA0\xD0\x95"),
                                titled("\xD0\xBC\xD0\xBE\xD1\x80\xD0\xB5")),
            0);  // МОРЕ, море
  EXPECT_NE(KLAlbumCompareTitle(titled("\xC3\xA9t\xC3\xA9"), titled("ete")), 0);
  EXPECT_LT(KLAlbumCompareTitle(titled("\xC3\xA9"), titled("\xC3\xA9t\xC3\xA9")), 0);
  // Malformed bytes compare consistently, as themselves.
  EXPECT_EQ(KLAlbumCompareTitle(titled("a\xFF"), titled("A\xFF")), 0);
  EXPECT_NE(KLAlbumCompareTitle(titled("a\xFF"), titled("a\xFE")), 0);

  std::vector<KLAlbum> albums{titled("zoo"), titled("Beach"), titled("apple"), titled("beach 2")};
  std::sort(albums.begin(), albums.end(),
            [](const KLAlbum& a, const KLAlbum& b) { return KLAlbumCompareTitle(a, b) < 0; });
  std::vector<std::string> order;
  for (auto& a : albums) order.push_back(*a.title);
  EXPECT_EQ(order, (std::vector<std::string>{"apple", "Beach", "beach 2", "zoo"}));
}
