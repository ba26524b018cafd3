// The sign-in screen: the sign-in button rule, the terms box both ways, the error line, what reaches
// the delegate (and that the password is shown only as bullets), the form moving up while edited,
// and the way to the sign-up form and back.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Classes/core/KLKeychainItem.h"
#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLJoinViewController.h"
#include "Classes/screens/browse/KLLoginViewController.h"
#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Preferences.h"
#include "tests/screens/LoginScreenFixture.h"

namespace {

struct Credentials {
  std::string user, password, server;
  bool tosAccepted = false;
};

class RecordingLoginDelegate : public KLLoginViewControllerDelegate {
 public:
  void loginViewControllerDidFinish(KLLoginViewController&, const std::string& user,
                                    const std::string& password, const std::string& server,
                                    bool tosAccepted) override {
    given = Credentials{user, password, server, tosAccepted};
    ++calls;
  }
  std::optional<Credentials> given;
  int calls = 0;
};

class LoginScreen : public ::testing::Test {
 protected:
  LoginScreen()
      : preferences_(dir_.file("Preferences.plist")),
        settings_(preferences_),
        session_(
            std::make_shared<KLMivlakSession>("127.0.0.1:9", std::make_shared<KLXmlParser>(), settings_)) {
    settings_.setApiServer("photos.example.net:8443");
  }

  // The sign-in screen in its navigation stack, as the root controller shows it.
  KLLoginViewController& show() {
    auto* login = new KLLoginViewController();
    login->setSession(session_);
    login->setDelegate(&delegate_);
    stack_ = std::make_unique<KLNavigationController>(login);
    screen_.setRoot(stack_.get());
    return *login;
  }

  bool signInButtonEnabled() {
    QQuickItem* button = screen_.item("signInButton");
    return button && button->isEnabled();
  }

  klt::TempDir dir_;
  base::Preferences preferences_;
  KLSettings settings_;
  std::shared_ptr<KLMivlakSession> session_;
  RecordingLoginDelegate delegate_;
  klt::ScreenWindow screen_;
  std::unique_ptr<KLNavigationController> stack_;
};

TEST_F(LoginScreen, SignInButtonNeedsUserPasswordAndTheTickedTermsBox) {
  KLLoginViewController& login = show();
  EXPECT_FALSE(signInButtonEnabled()) << "disabled at first";
  struct Case {
    const char* user;
    const char* password;
    bool termsBox;
    bool tick;  // toggles the tick button once after setTOSVisible
    bool enabled;
  };
  const Case cases[] = {
      {"", "", false, false, false},
      {"ana@example.com", "", false, false, false},
      {"", "secret1", false, false, false},
      {"ana@example.com", "secret1", false, false, true},  // the box hidden: the fields alone decide
      {"ana@example.com", "secret1", false, true, false},  // ...unless its (hidden) tick was cleared
      {"ana@example.com", "secret1", true, false, false},  // the box shown with its tick cleared
      {"ana@example.com", "secret1", true, true, true},
      {"ana@example.com", "", true, true, false},
      {" ", "x", false, false, true},  // any text counts
  };
  for (const Case& c : cases) {
    login.setTOSVisible(c.termsBox);
    if (c.tick) login.toggleTOSAccepted();
    login.setUsername(QString::fromUtf8(c.user));
    login.setPassword(QString::fromUtf8(c.password));
    SCOPED_TRACE(std::string(c.user) + " / " + c.password + (c.termsBox ? " / box" : "") +
                 (c.tick ? " / tick" : ""));
    EXPECT_EQ(login.signInEnabled(), c.enabled);
    EXPECT_EQ(signInButtonEnabled(), c.enabled);
  }
}

TEST_F(LoginScreen, TypingSignsInWithTheFieldsTheServerSettingAndNoTermsAccepted) {
  show();
  screen_.screenshot("login-empty");
  screen_.typeInto("usernameField", "ana@example.com");
  EXPECT_FALSE(signInButtonEnabled());
  screen_.typeInto("passwordField", "Secret12");
  EXPECT_TRUE(signInButtonEnabled());

  // The password shows as bullets only, so that no screenshot holds it.
  QQuickItem* input = screen_.item("passwordFieldInput");
  ASSERT_NE(input, nullptr);
  QString shown = input->property("displayText").toString();
  EXPECT_EQ(shown, QString(8, QChar(0x2022)));
  screen_.screenshot("login-filled");

  screen_.tapItem("signInButton");
  ASSERT_EQ(delegate_.calls, 1);
  EXPECT_EQ(delegate_.given->user, "ana@example.com");
  EXPECT_EQ(delegate_.given->password, "Secret12");
  EXPECT_EQ(delegate_.given->server, "photos.example.net:8443");
  EXPECT_FALSE(delegate_.given->tosAccepted);
  EXPECT_NE(screen_.item("activityIndicator"), nullptr) << "the indicator runs while signing in";
  EXPECT_FALSE(input->hasActiveFocus()) << "signing in closes the keyboard";
  screen_.screenshot("login-signing-in");
}

TEST_F(LoginScreen, TabMovesToThePasswordSoThatItIsNeverTypedInClearText) {
  KLLoginViewController& login = show();
  screen_.typeInto("usernameField", "ana@example.com");
  QQuickWindow* w = screen_.window().quickWindow();
  QTest::keyClick(w, Qt::Key_Tab);
  QQuickItem* password = screen_.item("passwordFieldInput");
  ASSERT_TRUE(klt::waitFor([&] { return password->hasActiveFocus(); }))
      << "Tab left the focus in the e-mail field";
  klt::typeText(screen_.window(), "Secret12");
  EXPECT_EQ(login.username(), "ana@example.com");
  EXPECT_EQ(login.password(), "Secret12");
  QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(klt::waitFor([&] { return screen_.item("usernameFieldInput")->hasActiveFocus(); }));
  klt::typeText(screen_.window(), "x");
  EXPECT_EQ(login.username(), "ana@example.comx") << "Shift+Tab goes back to the e-mail field";
  EXPECT_EQ(login.password(), "Secret12");
}

TEST_F(LoginScreen, ARunningSignInDisablesTheButtonUntilItIsAnswered) {
  KLLoginViewController& login = show();
  screen_.typeInto("usernameField", "ana@example.com");
  screen_.typeInto("passwordField", "Secret12");
  QQuickItem* button = screen_.item("signInButton");
  ASSERT_NE(button, nullptr);
  klt::tap(screen_.window(), button);
  klt::tap(screen_.window(), button);
  screen_.settle();
  EXPECT_EQ(delegate_.calls, 1) << "a second press started a second sign-in";
  EXPECT_FALSE(login.signInEnabled());
  EXPECT_FALSE(signInButtonEnabled());
  login.signIn();
  EXPECT_EQ(delegate_.calls, 1);

  // Each answer the screen can get ends the wait.
  struct Answer {
    const char* name;
    std::function<void()> give;
  } answers[] = {{"an error", [&] { login.showErrorString(QStringLiteral("wrong")); }},
                 {"no error", [&] { login.showErrorString(QString()); }},
                 {"the terms box", [&] { login.setTOSVisible(true); }},
                 {"no terms box", [&] { login.setTOSVisible(false); }}};
  int calls = 1;
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.name);
    a.give();
    if (login.tosVisible()) login.toggleTOSAccepted();
    login.setPassword("Secret12");
    screen_.settle();
    EXPECT_TRUE(signInButtonEnabled());
    screen_.tapItem("signInButton");
    EXPECT_EQ(delegate_.calls, ++calls);
    EXPECT_FALSE(signInButtonEnabled());
  }
}

TEST_F(LoginScreen, TermsBoxFillsTheStoredPasswordAndSendsTheAcceptance) {
  settings_.setDefaultUsername("ana@example.com");
  KLKeychainItem("ana@example.com", KLMivlakSession::KLMivlakSessionService()).setPassword("Stored99");
  KLLoginViewController& login = show();
  EXPECT_EQ(screen_.textOf("usernameFieldInput"), "ana@example.com") << "filled from defaultUsername";
  EXPECT_EQ(login.password(), "") << "no password until the terms box asks for it";
  ASSERT_NE(screen_.item("joinButton"), nullptr);

  login.setTOSVisible(true);
  screen_.settle();
  EXPECT_EQ(login.password(), "Stored99");
  EXPECT_NE(screen_.item("tosBox"), nullptr);
  EXPECT_EQ(screen_.item("joinButton"), nullptr) << "join is hidden while the box shows";
  EXPECT_FALSE(signInButtonEnabled()) << "only the tick is missing";
  EXPECT_LT(screen_.item("tosBox")->mapToScene({0, 0}).y(),
            screen_.item("signInButton")->mapToScene({0, 0}).y())
      << "the buttons move below the box";
  screen_.screenshot("login-terms");

  screen_.tapItem("tosAcceptedButton");
  EXPECT_TRUE(login.tosAccepted());
  EXPECT_TRUE(signInButtonEnabled());
  screen_.screenshot("login-terms-ticked");
  screen_.tapItem("signInButton");
  ASSERT_EQ(delegate_.calls, 1);
  EXPECT_EQ(delegate_.given->password, "Stored99");
  EXPECT_TRUE(delegate_.given->tosAccepted);

  login.setTOSVisible(false);
  screen_.settle();
  EXPECT_EQ(screen_.item("tosBox"), nullptr);
  EXPECT_NE(screen_.item("joinButton"), nullptr);
  EXPECT_TRUE(login.tosAccepted()) << "the hidden tick is selected";
  EXPECT_EQ(screen_.item("activityIndicator"), nullptr) << "both ways stop the indicator";
  screen_.tapItem("signInButton");
  ASSERT_EQ(delegate_.calls, 2);
  EXPECT_FALSE(delegate_.given->tosAccepted) << "nothing accepted without the box";
}

TEST_F(LoginScreen, ErrorStringShowsAsPlainTextAndEmptiesThePassword) {
  KLLoginViewController& login = show();
  login.setUsername("ana@example.com");
  login.setPassword("Secret12");
  login.signIn();
  screen_.settle();
  ASSERT_NE(screen_.item("activityIndicator"), nullptr);

  QString error = QString::fromStdString(base::localized("LoginError")) + " <b>1001</b>";
  login.showErrorString(error);
  screen_.settle();
  QQuickItem* label = screen_.item("errorLabel");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->property("text").toString(), error);
  EXPECT_EQ(label->property("textFormat").toInt(), Qt::PlainText) << "service texts are never markup";
  EXPECT_EQ(login.password(), "");
  EXPECT_EQ(screen_.textOf("passwordFieldInput"), "");
  EXPECT_EQ(login.username(), "ana@example.com") << "the user name stays";
  EXPECT_EQ(screen_.item("activityIndicator"), nullptr);
  EXPECT_FALSE(signInButtonEnabled());
  screen_.screenshot("login-error");

  login.setPassword("Secret12");
  login.signIn();
  screen_.settle();
  EXPECT_EQ(screen_.item("errorLabel"), nullptr) << "signing in again hides the error";
  login.showErrorString(QString());
  screen_.settle();
  EXPECT_EQ(screen_.item("errorLabel"), nullptr);
  EXPECT_EQ(screen_.item("activityIndicator"), nullptr);
  EXPECT_EQ(login.password(), "");
}

TEST_F(LoginScreen, FormMovesUpWhileAFieldIsEditedAndBackWhenTheLastEnds) {
  KLLoginViewController& login = show();
  QQuickItem* container = screen_.item("loginContainer");
  ASSERT_NE(container, nullptr);
  qreal rest = container->y();

  screen_.typeInto("usernameField", "a");
  ASSERT_TRUE(klt::waitFor([&] { return login.containerRaise() == 1; }));
  EXPECT_EQ(container->y(), -20) << "raised: the form's centre 20 points above the middle of its bounds";
  // Moving to the next field keeps it up: no "LoginMove" back down in between.
  screen_.tapItem("passwordFieldInput");
  EXPECT_EQ(login.containerRaise(), 1);
  EXPECT_FALSE(ui::Animation::running().contains("LoginMove"));

  emit login.closeKeyboard();
  ASSERT_TRUE(klt::waitFor([&] { return login.containerRaise() == 0; }));
  EXPECT_EQ(container->y(), rest);
}

TEST_F(LoginScreen, JoinOpensTheSignUpFormInItsOwnStackAndCancelComesBack) {
  KLLoginViewController& login = show();
  screen_.tapItem("joinButton");
  ASSERT_NE(screen_.waitForItem("firstNameField"), nullptr) << "the sign-up form is shown";
  screen_.screenshot("join-empty");
  QQuickItem* cancel = screen_.item("leftBarButton");
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->property("text").toString(), QString::fromStdString(base::localized("Cancel")));
  klt::tap(screen_.window(), cancel);
  EXPECT_TRUE(screen_.waitUntilGone("firstNameField"));
  EXPECT_FALSE(login.justCreatedAccount());
  EXPECT_NE(screen_.item("joinButton"), nullptr) << "the sign-in screen is back";
}

}  // namespace
