/*
 * Chooses the process's key-store backend and implements the query matching that both backends
 * share.
 */
#include "Platform/base/KeyStore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Platform/base/FileKeyStore.h"
#include "Platform/base/SecretServiceKeyStore.h"

namespace base {

const char* keyClassName(KeyClass itemClass) {
  switch (itemClass) {
    case KeyClass::GenericPassword:
      return "genp";
  }
  return "genp";
}

bool KeyStoreQuery::matches(const KeyStoreItem& item) const {
  return item.itemClass == itemClass && item.account == account && item.service == service &&
         (!label || item.label == *label);
}

// Only the exact value "file" forces the file store; any other value falls through to trying the
// Secret Service.
std::unique_ptr<KeyStore> KeyStore::createDefault() {
  const char* choice = std::getenv("KLMOBILE_KEYSTORE");
  if (choice && std::strcmp(choice, "file") == 0) return std::make_unique<FileKeyStore>();
  auto secretService = SecretServiceKeyStore::connect();
  if (secretService) return secretService.releaseValue();
  // Without a Secret Service the file is the expected store; say why only when one was there.
  const Error& whyNot = secretService.error();
  // Other failure codes switch to the file store without a message.
  if (whyNot.code<SecretServiceUnavailable>() == SecretServiceUnavailable::Unusable)
    std::fprintf(stderr, "KLMobile: not using the Secret Service (%s); keeping passwords in %s instead.\n",
                 whyNot.message().c_str(), FileKeyStore::defaultPath().c_str());
  return std::make_unique<FileKeyStore>();
}

KeyStore& KeyStore::shared() {
  // The function-local static is built once, even when first calls come from several threads at
  // the same time, and the chosen backend stays for the life of the process.
  static std::unique_ptr<KeyStore> store = createDefault();
  return *store;
}

}  // namespace base
