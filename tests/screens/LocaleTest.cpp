#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLSettingsViewController.h"
#include "Platform/base/Preferences.h"
#include "Platform/base/Value.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/QtTestSupport.h"

namespace {

// Run by ctest with LC_ALL=de_DE.UTF-8 (a locale whose decimal separator is a comma) and LOCPATH at a
// locale built for the test; skipped when that locale is not there.
TEST(GermanLocale, NumbersInTextAndOnScreenKeepTheFullStopWithQtUp) {
  const char* wanted = std::getenv("LC_ALL");
  if (!wanted || std::string(wanted) != "de_DE.UTF-8") GTEST_SKIP() << "run with LC_ALL=de_DE.UTF-8";
  klt::qtApp();
  if (QLocale::system().decimalPoint() != ",") GTEST_SKIP() << "the de_DE locale is not installed";
  // Qt took the German locale from the environment for everything but numbers in C.
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%f", 52.520008);
  EXPECT_STREQ(formatted, "52.520008");

  // Even where LC_NUMERIC is German, our text numbers do not follow it.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  std::snprintf(formatted, sizeof formatted, "%.1f", 0.5);
  EXPECT_STREQ(formatted, "0,5");  // proof that the C library is German now
  EXPECT_EQ(base::Value(0.85).toString(), "0.85");
  EXPECT_EQ(base::Value(std::string("0.25")).toDouble(), 0.25);
  EXPECT_EQ(base::Value(std::string("0,25")).toDouble(), std::nullopt);
  std::setlocale(LC_NUMERIC, "C");

  klt::TempDir dir;
  base::Preferences preferences(dir.file("Preferences.plist"));
  KLSettings settings(preferences);
  settings.setImageQuality(0.85f);
  base::Preferences reread(dir.file("Preferences.plist"));
  EXPECT_FLOAT_EQ(KLSettings(reread).imageQuality(), 0.85f);

  auto parser = std::make_shared<KLXmlParser>();
  auto session = std::make_shared<KLMivlakSession>("127.0.0.1:1", parser, settings);
  KLSettingsViewController screen(session, {}, &settings);
  EXPECT_EQ(screen.imageQualityText(), "0.85");
  screen.setImageQuality(0.4);
  EXPECT_EQ(screen.imageQualityText(), "0.40");
}

}  // namespace
