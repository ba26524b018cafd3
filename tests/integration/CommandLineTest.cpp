// klmobile's account commands end to end: the built program against the local service, with a user
// of its own (XDG folders and a file key store in a temporary folder).

#include <gtest/gtest.h>

#include <regex>

#include "tests/integration/CommandLineFixture.h"
#include "tests/integration/DevServer.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/support/TestSupport.h"

namespace {

class CommandLineTest : public klt::CommandLineFixture {
 protected:
  static int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(CommandLineTest, SignInShowTheAccountAndSignOut) {
  klt::CommandRun signin =
      klmobile("signin --server " + server_.address() + " --user demo@example.com", "demo1234\n");
  EXPECT_EQ(signin.status, 0) << signin.err;
  EXPECT_EQ(signin.out, "Signed in as demo@example.com.\n");
  EXPECT_EQ(signin.err, "");

  // The server was stored as a setting and the credentials remembered: no arguments needed.
  klt::CommandRun account = klmobile("account");
  EXPECT_EQ(account.status, 0) << account.err;
  for (const char* line : {"personal domain: demo\n", "first name:      Demo\n", "last name:       Example\n",
                           "terms version:   1\n"})
    EXPECT_NE(account.out.find(line), std::string::npos) << line << account.out;

  klt::CommandRun signout = klmobile("signout");
  EXPECT_EQ(signout.status, 0);
  klt::CommandRun after = klmobile("account");
  EXPECT_EQ(after.status, 1);
  EXPECT_EQ(after.out, "");
  EXPECT_EQ(lines(after.err), 1) << after.err;
  EXPECT_NE(after.err.find("Not signed in"), std::string::npos);
}

TEST_F(CommandLineTest, FailuresAreOneLineAndExitOne) {
  // The server comes from the stored setting.
  ASSERT_EQ(klmobile("settings apiServer " + server_.address()).status, 0);
  klt::CommandRun wrong = klmobile("signin --user demo@example.com", "wrong-password\n");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "klmobile: The e-mail address or the password is wrong.\n");
  EXPECT_NE(klmobile("account").err.find("Not signed in"), std::string::npos)
      << "a wrong password is not kept";

  klt::IdlePort refusing;
  struct Case {
    std::string arguments;
    const char* input;
    int status;
    const char* says;
  } cases[] = {
      {"signin --user unverified@example.com", "demo1234\n", 1, "not confirmed"},
      {"signin --user other@example.com", "demo1234\n", 1, "not registered"},
      {"signin --user nodomain@example.com", "demo1234\n", 1, "not registered"},
      {"signin --server 127.0.0.1:" + std::to_string(refusing.port()) + " --user demo@example.com",
       "demo1234\n", 1, "could not be reached"},
      {"signin --server 127.0.0.1:1", "demo1234\n", 2, "--user"},
      {"signin --user demo@example.com", "", 2, "no password"},
      {"signin --user demo@example.com --password demo1234", "", 2, "--password"},
      {"account extra", "", 2, "extra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    klt::CommandRun run = klmobile(c.arguments, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err), 1) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST_F(CommandLineTest, SignUpThenTermsAndTheLogWithoutCredentials) {
  klt::CommandRun signup =
      klmobile("signup --server " + server_.address() +
                   " --first-name Ann --last-name Lee --email ann@example.com --personal-url annlee",
               "", "KLMOBILE_PASSWORD=Secret-99");
  EXPECT_EQ(signup.status, 0) << signup.err;
  EXPECT_NE(signup.out.find("ann@example.com"), std::string::npos);
  klt::CommandRun taken = klmobile(
      "signup --first-name Bo --last-name Lee --email bo@example.com --personal-url AnnLee", "Secret-99\n");
  EXPECT_EQ(taken.status, 1);
  EXPECT_NE(taken.err.find("personal URL is taken"), std::string::npos) << taken.err;
  EXPECT_EQ(klmobile("signin --user ann@example.com", "Secret-99\n").status, 1);

  // Newer terms: refused, then accepted with --accept-terms; the trace keeps every credential out.
  ASSERT_EQ(klmobile("settings logNetwork true").status, 0);
  klt::setTermsVersion(server_, 2);
  klt::CommandRun refused = klmobile("signin --user demo@example.com", "demo1234\n");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--accept-terms"), std::string::npos);
  klt::CommandRun accepted = klmobile("signin --user demo@example.com --accept-terms", "demo1234\n");
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_NE(accepted.err.find("url: https://" + server_.address() + "/v1.0/accounts/1/update.xml"),
            std::string::npos);
  for (const klt::CommandRun* run : {&refused, &accepted}) {
    EXPECT_EQ(run->err.find("demo1234"), std::string::npos);
    EXPECT_FALSE(std::regex_search(run->err, std::regex("[0-9a-fA-F]{24,}"))) << run->err;
  }
  ASSERT_EQ(klmobile("settings logNetwork false").status, 0);
  EXPECT_NE(klmobile("account").out.find("terms version:   2\n"), std::string::npos);
}

}  // namespace
