// With logNetwork on, the trace of a whole sign-in (with the terms accepted, which posts the password
// twice and receives two tickets) shows every call and no credential.

#include <gtest/gtest.h>

#include <regex>

#include "Classes/service/KLNetworkLog.h"
#include "tests/integration/ServiceFixture.h"

namespace {

using klt::ServiceIntegrationTest;

TEST_F(ServiceIntegrationTest, TheNetworkLogNeverShowsPasswordsOrTickets) {
  setTermsVersion(2);
  std::string log;
  KLNetworkLog::setSink([&](const std::string& line) { log += line + "\n"; });
  settings_.setLogNetwork(true);
  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234"), KLMivlakLoginStatus::TermsNotAccepted);
  EXPECT_EQ(signInFromForm("demo@example.com", "demo1234", true), std::nullopt);
  KLNetworkLog::setSink(nullptr);

  const std::string base = "url: https://" + server_.address();
  for (const char* path : {"/v1.0/tickets/create.xml", "/v1.0/accounts/1/update.xml", "/v1.0/accounts/1.xml",
                           "/misc/terms_version.xml", "/v1.0/version.xml"})
    EXPECT_NE(log.find(base + path + "\n"), std::string::npos) << path;
  EXPECT_NE(log.find("<auth_ticket>********</auth_ticket>"), std::string::npos);
  EXPECT_NE(log.find("name=\"password\"\r\n\r\n********\r\n"), std::string::npos);

  ASSERT_TRUE(session_->ticket() && session_->ticketNonce());
  EXPECT_EQ(log.find("demo1234"), std::string::npos);
  EXPECT_EQ(log.find(*session_->ticket()), std::string::npos);
  EXPECT_EQ(log.find(*session_->ticketNonce()), std::string::npos);
  // Neither the first ticket, cleared with the newer terms: no long hexadecimal run at all.
  EXPECT_FALSE(std::regex_search(log, std::regex("[0-9a-fA-F]{24,}"))) << log;
}

}  // namespace
