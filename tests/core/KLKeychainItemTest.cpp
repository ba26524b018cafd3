#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/core/KLKeychainItem.h"
#include "Platform/base/FileKeyStore.h"
#include "tests/support/TestSupport.h"

namespace {

using base::Data;
using base::KeyStoreItem;
using base::KeyStoreQuery;
using base::KeyStoreStatus;
namespace keystore = base::keystore;

constexpr const char* kService = "api.example.test";

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// An in-memory key store that logs every call ("find alice", "update alice label=api...") and can
// be told to answer the next adds with a given status instead of doing the work.
class RecordingKeyStore : public base::KeyStore {
 public:
  KeyStoreStatus add(const KeyStoreItem& item) override {
    calls.push_back("add " + item.account);
    added.push_back(item);
    if (!addAnswers.empty()) {
      KeyStoreStatus answer = addAnswers.front();
      addAnswers.erase(addAnswers.begin());
      if (answer != keystore::kSuccess) return answer;
    }
    for (const KeyStoreItem& existing : items)
      if (existing.account == item.account && existing.service == item.service)
        return keystore::kDuplicateItem;
    items.push_back(item);
    return keystore::kSuccess;
  }
  KeyStoreStatus find(const KeyStoreQuery& query, Data* data) override {
    calls.push_back("find " + describe(query));
    for (const KeyStoreItem& item : items) {
      if (!query.matches(item)) continue;
      if (data) *data = item.data;
      return keystore::kSuccess;
    }
    return keystore::kItemNotFound;
  }
  KeyStoreStatus update(const KeyStoreQuery& query, const Data& data) override {
    calls.push_back("update " + describe(query));
    bool found = false;
    for (KeyStoreItem& item : items)
      if (query.matches(item)) item.data = data, found = true;
    return found ? keystore::kSuccess : keystore::kItemNotFound;
  }
  KeyStoreStatus remove(const KeyStoreQuery& query) override {
    calls.push_back("remove " + describe(query));
    return std::erase_if(items, [&](const KeyStoreItem& item) { return query.matches(item); }) > 0
               ? keystore::kSuccess
               : keystore::kItemNotFound;
  }
  std::string backendName() const override { return "recording"; }

  static std::string describe(const KeyStoreQuery& query) {
    std::string text = query.account + " " + query.service;
    if (query.label) text += " label=" + *query.label;
    return text;
  }

  std::vector<KeyStoreItem> items;
  std::vector<KeyStoreItem> added;
  std::vector<std::string> calls;
  std::vector<KeyStoreStatus> addAnswers;
};

std::vector<Data> storedData(const RecordingKeyStore& store) {
  std::vector<Data> result;
  for (const KeyStoreItem& item : store.items) result.push_back(item.data);
  return result;
}

TEST(KLKeychainItem, WithoutUsernameNothingTouchesTheStore) {
  RecordingKeyStore store;
  store.items.push_back({base::KeyClass::GenericPassword, "", kService, kService, bytes("stray")});
  auto item = KLKeychainItem::keychainItemWithUsername(std::nullopt, kService, store);
  EXPECT_EQ(item->password(), std::nullopt);
  item->setPassword("secret");
  item->setPassword(std::nullopt);
  EXPECT_TRUE(store.calls.empty()) << store.calls.front();
  EXPECT_EQ(store.items.size(), 1u);
}

TEST(KLKeychainItem, StoresTheItemWithTheAttributesOfAPasswordItem) {
  RecordingKeyStore store;
  KLKeychainItem item("alice@example.com", kService, store);
  EXPECT_EQ(item.password(), std::nullopt);
  item.setPassword("pässwörd");

  ASSERT_EQ(store.items.size(), 1u);
  const KeyStoreItem& stored = store.items[0];
  EXPECT_EQ(stored.itemClass, base::KeyClass::GenericPassword);
  EXPECT_EQ(stored.account, "alice@example.com");
  EXPECT_EQ(stored.service, kService);
  EXPECT_EQ(stored.label, kService);
  EXPECT_EQ(stored.data, bytes("pässwörd"));
  EXPECT_EQ(item.password(), "pässwörd");
  // The read asks by class, account and service only.
  EXPECT_EQ(store.calls.back(), "find alice@example.com api.example.test");
}

TEST(KLKeychainItem, ReplacingAndDeletingAddressTheExistingItem) {
  RecordingKeyStore store;
  KLKeychainItem alice("alice@example.com", kService, store);
  KLKeychainItem bob("bob@example.com", kService, store);
  alice.setPassword("first");
  bob.setPassword("bobs");

  store.calls.clear();
  alice.setPassword("second");
  EXPECT_EQ(store.calls,
            (std::vector<std::string>{"find alice@example.com api.example.test",
                                      "update alice@example.com api.example.test label=api.example.test"}));
  EXPECT_EQ(alice.password(), "second");
  EXPECT_EQ(store.items.size(), 2u);

  store.calls.clear();
  alice.setPassword(std::nullopt);
  EXPECT_EQ(store.calls,
            (std::vector<std::string>{"find alice@example.com api.example.test",
                                      "remove alice@example.com api.example.test label=api.example.test"}));
  EXPECT_EQ(alice.password(), std::nullopt);
  EXPECT_EQ(bob.password(), "bobs") << "another user's item is left alone";
}

TEST(KLKeychainItem, ClearingWithoutAnItemLeavesTheStoreUnchanged) {
  RecordingKeyStore store;
  KLKeychainItem other("bob@example.com", kService, store);
  other.setPassword("bobs");
  std::vector<Data> before = storedData(store);

  store.calls.clear();
  KLKeychainItem("alice@example.com", kService, store).setPassword(std::nullopt);
  EXPECT_EQ(store.calls, std::vector<std::string>{"find alice@example.com api.example.test"});
  EXPECT_EQ(storedData(store), before);
}

TEST(KLKeychainItem, EmptyPasswordIsStoredNotMistakenForNone) {
  RecordingKeyStore store;
  KLKeychainItem item("alice@example.com", kService, store);
  item.setPassword("");
  EXPECT_EQ(item.password(), "");
  item.setPassword(std::nullopt);
  EXPECT_TRUE(store.items.empty());
}

TEST(KLKeychainItem, DuplicateOnAddDeletesAndAddsOnce) {
  RecordingKeyStore store;
  store.addAnswers = {keystore::kDuplicateItem};
  KLKeychainItem item("alice@example.com", kService, store);
  item.setPassword("secret");
  EXPECT_EQ(store.calls,
            (std::vector<std::string>{"find alice@example.com api.example.test", "add alice@example.com",
                                      "remove alice@example.com api.example.test label=api.example.test",
                                      "add alice@example.com"}));
  EXPECT_EQ(item.password(), "secret");

  // A store that keeps saying duplicate gets one retry, not a loop.
  RecordingKeyStore stubborn;
  stubborn.addAnswers = {keystore::kDuplicateItem, keystore::kDuplicateItem, keystore::kDuplicateItem};
  KLKeychainItem("alice@example.com", kService, stubborn).setPassword("secret");
  EXPECT_EQ(stubborn.added.size(), 2u);

  // Other failures are not retried.
  RecordingKeyStore failing;
  failing.addAnswers = {keystore::kNotAvailable};
  KLKeychainItem("alice@example.com", kService, failing).setPassword("secret");
  EXPECT_EQ(failing.added.size(), 1u);
  EXPECT_TRUE(failing.items.empty());
}

// The case the retry exists for, on the real file store: an item is there but cannot be read as a
// password (its bytes are not UTF-8), so it looks absent, and the add meets it.
TEST(KLKeychainItem, UnreadableStoredItemIsReplaced) {
  klt::TempDir dir;
  base::FileKeyStore store(dir.file("keystore"));
  ASSERT_EQ(
      store.add({base::KeyClass::GenericPassword, "alice@example.com", kService, kService, Data{0xc3, 0x28}}),
      keystore::kSuccess);

  KLKeychainItem item("alice@example.com", kService, store);
  EXPECT_EQ(item.password(), std::nullopt);
  item.setPassword("fresh");
  EXPECT_EQ(item.password(), "fresh");
  EXPECT_EQ(KLKeychainItem("alice@example.com", kService, store).password(), "fresh");
}

TEST(KLKeychainItem, InvalidUtf8ReadsAsNoPassword) {
  struct Case {
    const char* name;
    Data data;
    std::optional<std::string> expected;
  } cases[] = {
      {"ascii", bytes("plain"), "plain"},
      {"two to four byte sequences", bytes("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"),
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"lone continuation byte", Data{'a', 0x80}, std::nullopt},
      {"truncated sequence", Data{'a', 0xe2, 0x82}, std::nullopt},
      {"overlong slash", Data{0xc0, 0xaf}, std::nullopt},
      {"surrogate", Data{0xed, 0xa0, 0x80}, std::nullopt},
      {"beyond U+10FFFF", Data{0xf4, 0x90, 0x80, 0x80}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingKeyStore store;
    store.items.push_back({base::KeyClass::GenericPassword, "alice@example.com", kService, kService, c.data});
    EXPECT_EQ(KLKeychainItem("alice@example.com", kService, store).password(), c.expected);
  }
}

}  // namespace
