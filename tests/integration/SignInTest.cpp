// Signing in against the local service through every login status, and creating an account.

#include <gtest/gtest.h>

#include "Classes/service/KLMivlakCreateAccountTransaction.h"
#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "tests/integration/ServiceFixture.h"

namespace {

using klt::ServiceIntegrationTest;

TEST_F(ServiceIntegrationTest, SignInEndsInTheStatusOfEachAccount) {
  struct Case {
    const char* user;
    const char* password;
    std::optional<KLMivlakLoginStatus> status;  // nullopt: signed in
  } cases[] = {
      {"demo@example.com", "wrong-password", KLMivlakLoginStatus::Refused},
      {"nobody@example.com", "demo1234", KLMivlakLoginStatus::Refused},
      {"unverified@example.com", "demo1234", KLMivlakLoginStatus::NotVerified},
      {"other@example.com", "demo1234", KLMivlakLoginStatus::NotRegistered},
      {"nodomain@example.com", "demo1234", KLMivlakLoginStatus::NoPersonalDomain},
      {"demo@example.com", "demo1234", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(signInFromForm(c.user, c.password), c.status);
    EXPECT_EQ(session_->isLoggedIn(), !c.status.has_value());
  }
  EXPECT_EQ(session_->serverVersion(), "2.4.1187");
  EXPECT_EQ(session_->serverBuildNumber(), 1187u);
  EXPECT_EQ(session_->tosVersionAccepted(), 1);
  EXPECT_TRUE(session_->hasRememberedCredentials());
  EXPECT_TRUE(delegate_.apiErrors.empty()) << "sign-in errors are not shown as service errors";
  EXPECT_EQ(delegate_.networkFailures, 0);

  // Signed in, calls carry the ticket the service accepts.
  auto account = std::make_shared<KLAccount>(session_->accountID());
  auto fetch = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  fetch->schedule();
  ASSERT_TRUE(runUntil([&] { return fetch->isDone(); }));
  EXPECT_TRUE(fetch->success()) << fetch->apiError().value_or("") << " "
                                << fetch->apiErrorDescription().value_or("");
  EXPECT_EQ(account->personalDomain, "demo");
  EXPECT_EQ(account->firstName, "Demo");
}

TEST_F(ServiceIntegrationTest, NothingListeningIsANetworkFailure) {
  klt::IdlePort refusing;
  session_->setServerAddress("127.0.0.1:" + std::to_string(refusing.port()));
  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234"), KLMivlakLoginStatus::NetworkFailed);
  ASSERT_TRUE(session_->lastLoginError());
  EXPECT_EQ(session_->lastLoginError()->transportKind, net::TransportErrorKind::CannotConnect);
}

TEST_F(ServiceIntegrationTest, AnUntrustedCertificateIsANetworkFailure) {
  klt::ScopedEnv noExtraCA("KLMOBILE_CA_BUNDLE", nullptr);
  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234"), KLMivlakLoginStatus::NetworkFailed);
  ASSERT_TRUE(session_->lastLoginError());
  EXPECT_EQ(session_->lastLoginError()->transportKind, net::TransportErrorKind::CertificateNotTrusted);
}

TEST_F(ServiceIntegrationTest, NewerTermsAreAcceptedBySigningInAgain) {
  setTermsVersion(2);
  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234"), KLMivlakLoginStatus::TermsNotAccepted);
  EXPECT_EQ(session_->tosVersionAvailable(), 2);
  EXPECT_EQ(session_->tosVersionAccepted(), 1);

  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234", true), std::nullopt);
  EXPECT_EQ(session_->tosVersionAccepted(), 2);

  // The service kept the acceptance: a later sign-in needs no acceptance.
  session_->logout();
  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234"), std::nullopt);
}

TEST_F(ServiceIntegrationTest, CreatedAccountsAwaitConfirmationAndPersonalUrlsAreUnique) {
  auto create = [&](const std::string& email, const std::string& personalURL) {
    auto call = std::make_shared<KLMivlakCreateAccountTransaction>("\xC3\x89lodie", "Lee", email, "Secret-99",
                                                                   personalURL, true, session_, parser_);
    call->execute();
    EXPECT_TRUE(runUntil([&] { return call->isDone(); }));
    return call;
  };
  auto created = create("Elodie.Lee@Example.com", "ElodieL");
  EXPECT_TRUE(created->success()) << created->apiError().value_or("") << " "
                                  << created->apiErrorDescription().value_or("");
  auto taken = create("someone.else@example.com", "elodiel");
  EXPECT_EQ(taken->apiError(), "799");
  EXPECT_TRUE(delegate_.apiErrors.empty()) << "the sign-up form shows its own errors";

  EXPECT_EQ(signInFromForm("Elodie.Lee@Example.com", "Secret-99"), KLMivlakLoginStatus::NotVerified);
}

}  // namespace
