/*
 * Keeps key-store items in one property-list file that each public operation rereads and, when it
 * changes something, rewrites in full. Every operation holds mutex_ for its whole load, change and
 * save, so calls on one instance do not interleave. load tells three cases apart: a missing file
 * is an empty store, an unreadable one is left untouched and reported as unavailable, and one that
 * does not decode into items is moved aside so the store starts empty. save turns the whole list
 * back into a dictionary and writes it with mode 0600 through plist::writeFile.
 */
#include "Platform/base/FileKeyStore.h"

#include <algorithm>
#include <cstdio>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "Platform/base/PropertyList.h"

namespace base {

namespace {

constexpr unsigned kFileMode = 0600;
constexpr int64_t kFormatVersion = 1;

// File layout: { "version": 1, "items": [ { "class", "account", "service", "label", "data" } ] }.
Value toValue(const std::vector<KeyStoreItem>& items) {
  Array array;
  array.reserve(items.size());
  for (const KeyStoreItem& item : items) {
    array.push_back(Dictionary{{"class", keyClassName(item.itemClass)},
                               {"account", item.account},
                               {"service", item.service},
                               {"label", item.label},
                               {"data", item.data}});
  }
  return Dictionary{{"version", kFormatVersion}, {"items", std::move(array)}};
}

// Returns nullopt for an entry that lacks any of the five keys, has a field of the wrong type, or
// has a class other than genp.
std::optional<KeyStoreItem> itemFromValue(const Value& value) {
  const Value* itemClass = value.find("class");
  const Value* account = value.find("account");
  const Value* service = value.find("service");
  const Value* label = value.find("label");
  const Value* data = value.find("data");
  if (!itemClass || !account || !service || !label || !data) return std::nullopt;
  if (!itemClass->string() || *itemClass->string() != keyClassName(KeyClass::GenericPassword))
    return std::nullopt;
  if (!account->string() || !service->string() || !label->string() || !data->data()) return std::nullopt;
  return KeyStoreItem{KeyClass::GenericPassword, *account->string(), *service->string(), *label->string(),
                      *data->data()};
}

// The version must equal kFormatVersion exactly. A single bad entry rejects the whole file, which
// load then treats as damaged.
std::optional<std::vector<KeyStoreItem>> itemsFromValue(const Value& root) {
  const Value* version = root.find("version");
  const Value* items = root.find("items");
  if (!version || !version->integer() || *version->integer() != kFormatVersion) return std::nullopt;
  if (!items || !items->array()) return std::nullopt;
  std::vector<KeyStoreItem> result;
  for (const Value& entry : *items->array()) {
    std::optional<KeyStoreItem> item = itemFromValue(entry);
    if (!item) return std::nullopt;
    result.push_back(std::move(*item));
  }
  return result;
}

// Identity ignores label and data, so add refuses a second item that differs only in those.
bool sameIdentity(const KeyStoreItem& a, const KeyStoreItem& b) {
  return a.itemClass == b.itemClass && a.account == b.account && a.service == b.service;
}

}  // namespace

FileKeyStore::FileKeyStore(std::string path) : path_(std::move(path)) {}

std::string FileKeyStore::defaultPath() { return paths::join(paths::appDataDir(), "keystore"); }

std::optional<std::vector<KeyStoreItem>> FileKeyStore::load() {
  if (!files::exists(path_)) return std::vector<KeyStoreItem>{};
  std::optional<Data> bytes = files::read(path_);
  if (!bytes) return std::nullopt;  // unreadable, not damaged: leave it alone
  if (std::optional<Value> root = plist::parse(*bytes)) {
    if (std::optional<std::vector<KeyStoreItem>> items = itemsFromValue(*root)) return items;
  }
  // Reached both when the bytes do not parse as a property list and when they parse into something
  // other than a version-1 item list.
  std::optional<std::string> aside = files::moveAside(path_);
  if (!aside) {
    std::fprintf(
        stderr,
        "KLMobile: the key-store file %s is damaged and could not be moved aside; leaving it as it is.\n",
        path_.c_str());
    return std::nullopt;
  }
  std::fprintf(
      stderr,
      "KLMobile: the key-store file %s was damaged; it was moved to %s and the key store starts empty.\n",
      path_.c_str(), aside->c_str());
  return std::vector<KeyStoreItem>{};
}

bool FileKeyStore::save(const std::vector<KeyStoreItem>& items) {
  return plist::writeFile(path_, toValue(items), plist::Format::Binary, kFileMode);
}

// kNotAvailable covers both an unreadable file and a failed write. A duplicate leaves the file
// unwritten.
KeyStoreStatus FileKeyStore::add(const KeyStoreItem& item) {
  std::lock_guard lock(mutex_);
  std::optional<std::vector<KeyStoreItem>> items = load();
  if (!items) return keystore::kNotAvailable;
  if (std::any_of(items->begin(), items->end(), [&](const KeyStoreItem& i) { return sameIdentity(i, item); }))
    return keystore::kDuplicateItem;
  items->push_back(item);
  return save(*items) ? keystore::kSuccess : keystore::kNotAvailable;
}

// data may be null to test only whether a match exists. With several matches, the first in file
// order wins.
KeyStoreStatus FileKeyStore::find(const KeyStoreQuery& query, Data* data) {
  std::lock_guard lock(mutex_);
  std::optional<std::vector<KeyStoreItem>> items = load();
  if (!items) return keystore::kNotAvailable;
  for (const KeyStoreItem& item : *items) {
    if (!query.matches(item)) continue;
    if (data) *data = item.data;
    return keystore::kSuccess;
  }
  return keystore::kItemNotFound;
}

// Unlike find, this changes every matching item before a single save. With no match the file is
// not rewritten.
KeyStoreStatus FileKeyStore::update(const KeyStoreQuery& query, const Data& data) {
  std::lock_guard lock(mutex_);
  std::optional<std::vector<KeyStoreItem>> items = load();
  if (!items) return keystore::kNotAvailable;
  bool found = false;
  for (KeyStoreItem& item : *items) {
    if (!query.matches(item)) continue;
    item.data = data;
    found = true;
  }
  if (!found) return keystore::kItemNotFound;
  return save(*items) ? keystore::kSuccess : keystore::kNotAvailable;
}

KeyStoreStatus FileKeyStore::remove(const KeyStoreQuery& query) {
  std::lock_guard lock(mutex_);
  std::optional<std::vector<KeyStoreItem>> items = load();
  if (!items) return keystore::kNotAvailable;
  // erase_if returns how many items were removed, which tells a missing item apart from a
  // successful delete.
  size_t removed = std::erase_if(*items, [&](const KeyStoreItem& item) { return query.matches(item); });
  if (removed == 0) return keystore::kItemNotFound;
  return save(*items) ? keystore::kSuccess : keystore::kNotAvailable;
}

}  // namespace base
