/*
 * Sets up each session test in a fixed order. A temporary directory backs the preferences and the
 * key store, and the settings read those preferences. An XML parser is started before the session
 * is created on it. The session sends through the FakeTransport member and reports to a
 * RecordingSessionDelegate, whose vectors and counter the tests then inspect. signIn sets the
 * account, ticket and nonce directly, while routeSignIn makes the transport answer each step of a
 * real sign-in. The destructor detaches the delegate, logs out, fails every unanswered exchange,
 * waits for the transport to end and logs out again.
 */
#pragma once

// A session over a FakeTransport with settings and a key store of its own, and a delegate that
// records what the session tells the user.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLXmlParser.h"
#include "Platform/base/FileKeyStore.h"
#include "Platform/base/Preferences.h"
#include "Platform/base/RunLoop.h"
#include "tests/service/FakeTransport.h"
#include "tests/support/TestSupport.h"

namespace klt {

// Keeps every callback in arrival order so a test can compare the whole sequence; none of the
// methods answers the session.
class RecordingSessionDelegate : public KLMivlakSessionDelegate {
 public:
  void mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession&,
                                                  KLMivlakLoginStatus previousLoginStatus) override {
    askedStatuses.push_back(previousLoginStatus);
  }
  void mivlakSessionTellUserAPIError(KLMivlakSession&, KLMivlakTransaction&,
                                     const std::string& receivedAPIError,
                                     const std::string& withDescription) override {
    // Joins code and description with one space, so API error 142 with description "not a picture"
    // is recorded as "142 not a picture".
    apiErrors.push_back(receivedAPIError + " " + withDescription);
  }
  void mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession&, KLMivlakTransaction&) override {
    ++networkFailures;
  }

  std::vector<KLMivlakLoginStatus> askedStatuses;
  std::vector<std::string> apiErrors;
  int networkFailures = 0;
};

class SessionTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before preferences_ and keyStore_ take
  // files in it, and settings_ is built after preferences_ exists.
  SessionTest()
      : preferences_(dir_.file("Preferences.plist")),
        settings_(preferences_),
        keyStore_(dir_.file("keystore")),
        parser_(std::make_shared<KLXmlParser>()) {
    // Started before the session is made, since a parser that is not started keeps every scheduled
    // job queued.
    parser_->start();
    session_ = std::make_shared<KLMivlakSession>("api.test", parser_, settings_, keyStore_);
    session_->setTransport(transport_);
    session_->setDelegate(&delegate_);
  }

  ~SessionTest() override {
    // Detached first so nothing the session reports during teardown reaches the recording
    // delegate; queued calls can still hold the session after this fixture is gone.
    session_->setDelegate(nullptr);
    // Nothing may stay queued or running: such calls and the session hold each other.
    session_->logout();
    // Each unanswered exchange is failed so its call can complete instead of waiting on an answer
    // that never comes.
    for (size_t i = 0; i < transport_.exchanges().size(); ++i)
      if (!transport_.exchanges()[i]->answered) transport_.answer(i, FakeAnswer::transportFailure());
    runUntil([&] { return transport_.ended(); });
    // Logs out again after the failed calls above have run their course.
    session_->logout();
  }

  // Runs the loop until predicate holds (at most 10 s).
  bool runUntil(const std::function<bool()>& predicate) {
    // Returns false when the 10 s run ends first, which tests turn into a failed ASSERT.
    return base::RunLoop::main().runUntil(predicate, std::chrono::seconds(10));
  }
  // Signed in as if the sign-in sequence had run.
  void signIn() {
    // The same account, ticket and nonce that routeSignIn's ticket answer carries, so a test may
    // use either way of signing in.
    session_->setAccountID("42");
    session_->setTicket("T0123456789abcdef");
    session_->setTicketNonce("N0123456789abcdef");
  }

  // The answers of a whole successful sign-in for account 42.
  void routeSignIn(const std::string& personalDomain = "demo", int accepted = 1, int available = 1,
                   const std::string& version = "2.1.345") {
    // Each route answers one path of the sign-in. The account's tos_version comes from accepted
    // and the terms document's version from available, so a test can make them differ.
    transport_.route(
        "v1.0/tickets/create.xml",
        FakeAnswer::ok("<ticket><account_id>42</account_id><auth_ticket>T0123456789abcdef</auth_ticket>"
                       "<auth_ticket_nonce>N0123456789abcdef</auth_ticket_nonce>"
                       "<schema_version>1</schema_version></ticket>"));
    transport_.route(
        "v1.0/accounts/42.xml",
        FakeAnswer::ok("<account><personal_domain>" + personalDomain +
                       "</personal_domain><first_name>Demo</first_name><last_name>Example</last_name>"
                       "<tos_version>" +
                       std::to_string(accepted) + "</tos_version></account>"));
    transport_.route(
        "misc/terms_version.xml",
        {200, "text/xml", "<tos><version>" + std::to_string(available) + "</version></tos>", {}, {}});
    transport_.route("v1.0/version.xml",
                     FakeAnswer::ok("<version>" + version + "</version><latest_version>9</latest_version>"));
  }

  TempDir dir_;
  base::Preferences preferences_;
  KLSettings settings_;
  base::FileKeyStore keyStore_;
  std::shared_ptr<KLXmlParser> parser_;
  FakeTransport transport_;
  RecordingSessionDelegate delegate_;
  std::shared_ptr<KLMivlakSession> session_;
};

}  // namespace klt
