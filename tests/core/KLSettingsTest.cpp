#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "Classes/core/KLSettings.h"
#include "Platform/base/PropertyList.h"
#include "tests/support/TestSupport.h"

using base::Dictionary;
using base::Value;

namespace {

// Settings over their own preferences file; every check looks at what is in the file.
class KLSettingsTest : public testing::Test {
 protected:
  KLSettingsTest() : path_(dir_.file("Preferences.plist")), store_(path_), settings_(store_) {}

  // The file's contents as a fresh reader sees them (empty when no file was written yet).
  Dictionary onDisk() const {
    auto stored = base::plist::readFile(path_);
    if (!stored) return {};
    EXPECT_TRUE(stored->dictionary());
    return stored->dictionary() ? *stored->dictionary() : Dictionary{};
  }
  std::optional<Value> storedValue(const std::string& key) const {
    Dictionary d = onDisk();
    auto it = d.find(key);
    return it == d.end() ? std::nullopt : std::optional<Value>(it->second);
  }
  // Settings read through a new store on the same file, as the next launch would.
  KLSettings relaunched() {
    next_ = std::make_unique<base::Preferences>(path_);
    return KLSettings(*next_);
  }

  klt::TempDir dir_;
  std::string path_;
  base::Preferences store_;
  KLSettings settings_;
  std::unique_ptr<base::Preferences> next_;
};

}  // namespace

TEST_F(KLSettingsTest, DefaultsWhenNothingIsStored) {
  EXPECT_FLOAT_EQ(settings_.imageQuality(), 0.4f);
  EXPECT_EQ(settings_.apiServer(), KLMOBILE_API_HOST);
  EXPECT_FALSE(settings_.logNetwork());
  EXPECT_TRUE(settings_.showTips());
  EXPECT_FALSE(settings_.defaultDestination());
  EXPECT_EQ(settings_.defaultTab(), 0);
  EXPECT_FALSE(settings_.defaultUsername());
}

TEST_F(KLSettingsTest, ImageQualityIsStoredOnlyWhenItDiffersFromTheDefault) {
  settings_.setImageQuality(0.8f);
  ASSERT_TRUE(storedValue("imageQuality"));
  EXPECT_FLOAT_EQ(static_cast<float>(*storedValue("imageQuality")->toDouble()), 0.8f);
  EXPECT_EQ(relaunched().imageQuality(), 0.8f);

  settings_.setImageQuality(0.4f);
  EXPECT_FALSE(storedValue("imageQuality"));
  EXPECT_EQ(settings_.imageQuality(), 0.4f);
  EXPECT_EQ(relaunched().imageQuality(), 0.4f);
}

TEST_F(KLSettingsTest, ApiServerNilOrDefaultRemovesTheKey) {
  settings_.setApiServer("api.example.org:443");
  EXPECT_EQ(storedValue("apiServer"), Value("api.example.org:443"));
  EXPECT_EQ(relaunched().apiServer(), "api.example.org:443");

  settings_.setApiServer(std::nullopt);
  EXPECT_FALSE(storedValue("apiServer"));
  EXPECT_EQ(settings_.apiServer(), KLMOBILE_API_HOST);

  settings_.setApiServer("other:1");
  settings_.setApiServer(KLSettings::defaultApiServer());
  EXPECT_FALSE(storedValue("apiServer"));
  EXPECT_EQ(relaunched().apiServer(), KLMOBILE_API_HOST);
}

TEST_F(KLSettingsTest, BooleansStoreOnlyTheNonDefaultValue) {
  settings_.setShowTips(false);
  EXPECT_EQ(storedValue("showTips"), Value(false));
  EXPECT_FALSE(relaunched().showTips());
  settings_.setShowTips(true);
  EXPECT_FALSE(storedValue("showTips"));
  EXPECT_TRUE(relaunched().showTips());

  settings_.setLogNetwork(true);
  EXPECT_EQ(storedValue("logNetwork"), Value(true));
  EXPECT_TRUE(relaunched().logNetwork());
  settings_.setLogNetwork(false);
  EXPECT_FALSE(storedValue("logNetwork"));
}

TEST_F(KLSettingsTest, DefaultDestinationIsTheAlbumMemento) {
  KLAlbum album("https://example.com/albums/7", "7");
  album.title = "Holidays \xE2\x82\xAC";
  album.accountID = "acc";
  album.assetCount = 12;
  album.aclRead = "+public";  // not part of the memento
  settings_.setDefaultDestination(album);

  auto stored = storedValue("defaultDestination");
  ASSERT_TRUE(stored && stored->dictionary());
  EXPECT_EQ(*stored->dictionary(), album.momento());
  auto back = relaunched().defaultDestination();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->href, album.href);
  EXPECT_EQ(back->albumID, album.albumID);
  EXPECT_EQ(back->title, album.title);
  EXPECT_EQ(back->accountID, album.accountID);
  EXPECT_EQ(back->assetCount, 12);
  EXPECT_FALSE(back->aclRead);

  KLAlbum untitled("https://example.com/albums/8", "8");
  settings_.setDefaultDestination(untitled);
  stored = storedValue("defaultDestination");
  ASSERT_TRUE(stored && stored->dictionary());
  EXPECT_FALSE(stored->dictionary()->count("title"));
  EXPECT_EQ(*stored->find("albumID"), Value("8"));
  back = relaunched().defaultDestination();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->albumID, "8");
  EXPECT_FALSE(back->title);

  settings_.setDefaultDestination(std::nullopt);
  EXPECT_FALSE(storedValue("defaultDestination"));
  EXPECT_FALSE(settings_.defaultDestination());
}

TEST_F(KLSettingsTest, DefaultTabAndUsernameRemoveTheirKeysAtTheirDefaults) {
  settings_.setDefaultTab(2);
  EXPECT_EQ(storedValue("defaultTab"), Value(2));
  EXPECT_EQ(relaunched().defaultTab(), 2);
  settings_.setDefaultTab(0);
  EXPECT_FALSE(storedValue("defaultTab"));

  settings_.setDefaultUsername("someone@example.com");
  EXPECT_EQ(storedValue("defaultUsername"), Value("someone@example.com"));
  EXPECT_EQ(relaunched().defaultUsername(), "someone@example.com");
  settings_.setDefaultUsername(std::nullopt);
  EXPECT_FALSE(storedValue("defaultUsername"));
  EXPECT_EQ(onDisk(), Dictionary{});
}

TEST_F(KLSettingsTest, ListCacheMinutesAreStoredOnlyAwayFromTheirDefault) {
  EXPECT_EQ(settings_.listCacheMinutes(), 10);
  settings_.setListCacheMinutes(0);
  EXPECT_EQ(storedValue("listCacheMinutes"), Value(0));
  EXPECT_EQ(relaunched().listCacheMinutes(), 0);
  settings_.setListCacheMinutes(10);
  EXPECT_FALSE(storedValue("listCacheMinutes"));

  // What a hand-edited file may hold.
  struct Case {
    Value stored;
    int read;
  } cases[] = {{Value(90), 90}, {Value("30"), 30}, {Value(-5), 10}, {Value("soon"), 10}, {Value(1e12), 10}};
  for (const Case& c : cases) {
    store_.set("listCacheMinutes", c.stored);
    EXPECT_EQ(settings_.listCacheMinutes(), c.read);
  }
}

TEST_F(KLSettingsTest, ValuesOfAnotherStoredTypeAreConverted) {
  // As a hand-edited or older file could hold them.
  store_.set("imageQuality", "0.7");
  store_.set("showTips", "NO");
  store_.set("logNetwork", 1);
  store_.set("defaultTab", 3.0);
  store_.set("apiServer", 8443);
  EXPECT_FLOAT_EQ(settings_.imageQuality(), 0.7f);
  EXPECT_FALSE(settings_.showTips());
  EXPECT_TRUE(settings_.logNetwork());
  EXPECT_EQ(settings_.defaultTab(), 3);
  EXPECT_EQ(settings_.apiServer(), "8443");

  // Beyond float's range a number reads as infinity.
  store_.set("imageQuality", 1e300);
  EXPECT_EQ(settings_.imageQuality(), std::numeric_limits<float>::infinity());

  // Values that do not read as the type count as absent.
  store_.set("imageQuality", Dictionary{{"a", 1}});
  store_.set("showTips", "maybe");
  store_.set("defaultDestination", "7");
  store_.set("defaultTab", "tab");
  EXPECT_FLOAT_EQ(settings_.imageQuality(), 0.4f);
  EXPECT_TRUE(settings_.showTips());
  EXPECT_FALSE(settings_.defaultDestination());
  EXPECT_EQ(settings_.defaultTab(), 0);
}

TEST(KLSettings, SharedSettingsUseTheStandardPreferences) {
  EXPECT_EQ(&KLSettings::sharedSettings(), &KLSettings::sharedSettings());
  EXPECT_EQ(&KLSettings::sharedSettings().store(), &base::Preferences::standard());
}
