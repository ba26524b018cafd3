#include "Classes/core/KLRememberedCredentials.h"

#include "Classes/core/KLKeychainItem.h"
#include "Classes/core/KLSettings.h"
#include "Platform/base/MainThread.h"

KLRememberedCredentials::KLRememberedCredentials(const KLSettings& settings, base::KeyStore& keyStore,
                                                 std::string service)
    : KLRememberedCredentials(settings, [&keyStore, service](const std::string& username) {
        return KLKeychainItem(username, service, keyStore).password().has_value();
      }) {}

KLRememberedCredentials::KLRememberedCredentials(const KLSettings& settings, Lookup lookup)
    : settings_(settings), lookup_(std::move(lookup)), worker_(lookup_) {
  worker_.start();
}

KLRememberedCredentials::~KLRememberedCredentials() { worker_.unschedule(this); }

std::optional<std::string> KLRememberedCredentials::username() const {
  std::optional<std::string> name = settings_.defaultUsername();
  if (name && name->empty()) return std::nullopt;
  return name;
}

bool KLRememberedCredentials::value() {
  KL_ASSERT_MAIN_THREAD();
  std::optional<std::string> name = username();
  if (!name) return false;
  if (answeredFor_ != name) {
    answer_ = lookup_(*name);
    answeredFor_ = name;
  }
  return answer_;
}

void KLRememberedCredentials::refresh(std::function<void()> changed) {
  KL_ASSERT_MAIN_THREAD();
  std::optional<std::string> name = username();
  if (!name) {
    bool differs = answeredFor_.has_value() && answer_;
    set(false);
    if (differs && changed) changed();
    return;
  }
  ++refreshing_;
  worker_.schedule(*name, this, [this, name, changed = std::move(changed)](bool remembered) {
    --refreshing_;
    if (username() != name) return;  // the user changed meanwhile: that answer is for someone else
    bool differs = answeredFor_ != name || answer_ != remembered;
    answeredFor_ = name;
    answer_ = remembered;
    if (differs && changed) changed();
  });
}

void KLRememberedCredentials::set(bool remembered) {
  KL_ASSERT_MAIN_THREAD();
  answeredFor_ = username();
  answer_ = remembered && answeredFor_.has_value();
}
