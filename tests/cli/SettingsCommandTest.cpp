// The klmobile program itself: run as a user would, in a throw-away home.
#include <gtest/gtest.h>

#include "Platform/base/PropertyList.h"
#include "tests/support/TestSupport.h"

namespace {

struct Result {
  int status;
  std::string out;
};

class KlmobileCommand : public ::testing::Test {
 protected:
  Result run(const std::string& args) {
    std::string out;
    int status = klt::runCommand("XDG_CONFIG_HOME=" + home_.path() + "/config XDG_DATA_HOME=" + home_.path() +
                                     "/data XDG_CACHE_HOME=" + home_.path() + "/cache " + klt::binaryDir() +
                                     "/klmobile " + args + " 2>&1",
                                 &out);
    return {status, out};
  }
  std::optional<base::Value> preferencesFile() {
    return base::plist::readFile(home_.path() + "/config/KLMobile/Preferences.plist");
  }
  klt::TempDir home_;
};

TEST_F(KlmobileCommand, VersionHelpAndUnknownCommands) {
  EXPECT_EQ(run("--version").out, "1.0.0.210\n");
  Result help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("settings"), std::string::npos);
  Result unknown = run("frobnicate");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.out.find("unknown command 'frobnicate'"), std::string::npos);
}

TEST_F(KlmobileCommand, SettingsAreStoredOnlyWhileTheyDifferFromTheirDefaults) {
  EXPECT_EQ(run("settings imageQuality 0.8").status, 0);
  EXPECT_EQ(run("settings showTips false").status, 0);
  EXPECT_EQ(run("settings imageQuality").out, "0.8\n");
  auto stored = preferencesFile();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("showTips")->toBool(), false);
  EXPECT_NEAR(*stored->find("imageQuality")->toDouble(), 0.8, 1e-6);

  EXPECT_EQ(run("settings imageQuality 0.4").status, 0);
  EXPECT_EQ(run("settings showTips --reset").status, 0);
  stored = preferencesFile();
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->dictionary()->empty());
}

TEST_F(KlmobileCommand, BadSettingValuesAreUsageErrorsThatChangeNothing) {
  struct Case {
    const char* args;
    const char* message;
  } cases[] = {
      {"settings imageQuality 2", "imageQuality must be a number from 0 to 1"},
      {"settings imageQuality abc", "imageQuality must be a number from 0 to 1"},
      {"settings logNetwork maybe", "logNetwork must be true or false"},
      {"settings apiServer 'a b'", "apiServer must be a host name"},
      {"settings colour blue", "unknown setting 'colour'"},
      {"settings defaultUsername someone", "defaultUsername cannot be set here"},
      {"settings imageQuality 0.5 --reset", "give a VALUE or --reset, not both"},
      {"settings --reset", "--reset needs a KEY"},
      {"settings imageQuality 0.5 0.6", "unexpected argument '0.6'"},
  };
  for (const auto& c : cases) {
    Result r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << ": " << r.out;
  }
  EXPECT_FALSE(preferencesFile());
}

// Every command reads its arguments before it does anything: help and usage errors need no account,
// no network and no settings.
TEST_F(KlmobileCommand, EveryCommandHasHelpAndUsageErrorsOfOneStyle) {
  struct Case {
    const char* command;
    const char* option;  // one of its options, which its help must list
  } cases[] = {
      {"edit", "--quality Q"}, {"signin", "--user EMAIL"},    {"signup", "--personal-url U"},
      {"signout", "--help"},   {"account", "--help"},         {"albums", "--help"},
      {"photos", "ALBUM_ID"},  {"get", "--size 64|480|1024"}, {"share", "--to ADDR[,ADDR...]"},
      {"settings", "--reset"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Result help = run(std::string(c.command) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(std::string("usage: klmobile ") + c.command, 0), 0u) << help.out;
    EXPECT_NE(help.out.find(c.option), std::string::npos) << help.out;

    Result wrong = run(std::string(c.command) + " --frobnicate");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out,
              std::string("klmobile: unknown option '--frobnicate' (klmobile ") + c.command + " --help)\n");
  }
  EXPECT_FALSE(preferencesFile());
}

}  // namespace
