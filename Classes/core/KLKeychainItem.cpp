#include "Classes/core/KLKeychainItem.h"

#include <cstdint>

namespace {

bool isValidUtf8(const base::Data& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    uint8_t lead = bytes[i];
    size_t length;
    uint32_t codePoint;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      codePoint = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

base::Data utf8Bytes(const std::string& text) { return base::Data(text.begin(), text.end()); }

}  // namespace

std::shared_ptr<KLKeychainItem> KLKeychainItem::keychainItemWithUsername(std::optional<std::string> username,
                                                                         std::string andService,
                                                                         base::KeyStore& keyStore) {
  return std::make_shared<KLKeychainItem>(std::move(username), std::move(andService), keyStore);
}

KLKeychainItem::KLKeychainItem(std::optional<std::string> username, std::string andService,
                               base::KeyStore& keyStore)
    : username_(std::move(username)), service_(std::move(andService)), keyStore_(&keyStore) {}

std::optional<std::string> KLKeychainItem::password() const {
  if (!username_) return std::nullopt;
  base::KeyStoreQuery query{base::KeyClass::GenericPassword, *username_, service_, std::nullopt};
  base::Data data;
  if (keyStore_->find(query, &data) != base::keystore::kSuccess) return std::nullopt;
  if (!isValidUtf8(data)) return std::nullopt;
  return std::string(data.begin(), data.end());
}

void KLKeychainItem::setPassword(const std::optional<std::string>& password) {
  // Without a user name there is no item to address: it could be written but never read back.
  if (!username_) return;

  base::KeyStoreQuery query{base::KeyClass::GenericPassword, *username_, service_, service_};
  if (this->password()) {
    if (password)
      keyStore_->update(query, utf8Bytes(*password));
    else
      keyStore_->remove(query);
    return;
  }
  if (!password) return;

  base::KeyStoreItem item{base::KeyClass::GenericPassword, *username_, service_, service_,
                          utf8Bytes(*password)};
  // An item that exists but could not be read (say, bytes that are not UTF-8) is replaced.
  if (keyStore_->add(item) == base::keystore::kDuplicateItem) {
    keyStore_->remove(query);
    keyStore_->add(item);
  }
}
