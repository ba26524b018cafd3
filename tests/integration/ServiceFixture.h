#pragma once

// A devserver of its own for each test, and a session talking to it over HTTPS with settings and a
// key store of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLXmlParser.h"
#include "Platform/base/FileKeyStore.h"
#include "Platform/base/Preferences.h"
#include "Platform/base/RunLoop.h"
#include "tests/integration/DevServer.h"
#include "tests/support/TestSupport.h"

namespace klt {

class RecordingDelegate : public KLMivlakSessionDelegate {
 public:
  void mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession&,
                                                  KLMivlakLoginStatus previousLoginStatus) override {
    askedStatuses.push_back(previousLoginStatus);
  }
  void mivlakSessionTellUserAPIError(KLMivlakSession&, KLMivlakTransaction&,
                                     const std::string& receivedAPIError, const std::string&) override {
    apiErrors.push_back(receivedAPIError);
  }
  void mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession&, KLMivlakTransaction&) override {
    ++networkFailures;
  }
  std::vector<KLMivlakLoginStatus> askedStatuses;
  std::vector<std::string> apiErrors;
  int networkFailures = 0;
};

// Waits for the run loop's work until predicate holds: runs the loop, or, where a window hosts it (the
// screen tests install Qt's wait with setHostedWait), lets the host run it: the loop never runs nested
// inside its host.
using HostedWait = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;
void setHostedWait(HostedWait wait);
bool runLoopUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

// Makes version the service's current terms of use, as its operator would (runs the main loop).
void setTermsVersion(const DevServer& server, int version);

class ServiceIntegrationTest : public ::testing::Test {
 protected:
  ServiceIntegrationTest();
  ~ServiceIntegrationTest() override;

  bool runUntil(const std::function<bool()>& predicate) {
    return runLoopUntil(predicate, std::chrono::seconds(30));
  }

  // Signs in from the form and waits for the outcome: nullopt when signed in, else the status the
  // session asked the user with (the sign-in is then given up, as the user would).
  std::optional<KLMivlakLoginStatus> signInFromForm(const std::string& user, const std::string& password,
                                                    bool tosAccepted = false);

  void setTermsVersion(int version) { klt::setTermsVersion(server_, version); }

  TempDir dir_;
  DevServer server_;
  ScopedEnv caBundle_;
  ScopedEnv noProxy_;
  base::Preferences preferences_;
  KLSettings settings_;
  base::FileKeyStore keyStore_;
  std::shared_ptr<KLXmlParser> parser_;
  RecordingDelegate delegate_;
  std::shared_ptr<KLMivlakSession> session_;
};

}  // namespace klt
