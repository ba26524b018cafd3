#pragma once

// Whether credentials are remembered (a default user name and a password for it in the key store),
// kept for the screens that ask at every appearance and tab switch. A key-store look-up can take
// seconds (the Secret Service answers over D-Bus), so refresh() makes it on a worker thread and the
// answer comes back on the main thread; value() answers at once from the last look-up made for the
// current default user name. Only when there has been none yet for that name does value() look
// itself, once.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/base/KeyStore.h"
#include "Platform/base/WorkerQueue.h"

class KLSettings;

class KLRememberedCredentials {
 public:
  // Whether the key store holds a password for the user name (on the worker thread).
  using Lookup = std::function<bool(const std::string& username)>;

  // Looks for the password under (user name, service) in keyStore.
  KLRememberedCredentials(const KLSettings& settings, base::KeyStore& keyStore, std::string service);
  KLRememberedCredentials(const KLSettings& settings, Lookup lookup);
  ~KLRememberedCredentials();
  KLRememberedCredentials(const KLRememberedCredentials&) = delete;
  KLRememberedCredentials& operator=(const KLRememberedCredentials&) = delete;

  // Main thread.
  bool value();
  // Looks again off the main thread; changed() runs on the main thread when the answer differs
  // from the one value() gave.
  void refresh(std::function<void()> changed = {});
  // The program itself just stored or removed the credentials: the answer without a look-up.
  void set(bool remembered);
  // A refresh has not come back yet.
  bool isRefreshing() const { return refreshing_ > 0; }

 private:
  std::optional<std::string> username() const;

  const KLSettings& settings_;
  Lookup lookup_;
  base::WorkerQueue<std::string, bool> worker_;
  // The last answer and the user name it is for.
  std::optional<std::string> answeredFor_;
  bool answer_ = false;
  int refreshing_ = 0;
};
