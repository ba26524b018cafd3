// The sign-up form: every validation rule, the order its errors show in, the marks and when they go,
// the length limits while typing, the keyboard toolbar, and account creation against the local
// service (success with the verify screen, the taken personal URL, a network failure).

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <memory>
#include <string>

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLJoinViewController.h"
#include "Classes/screens/browse/KLLoginViewController.h"
#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/screens/browse/KLVerifyEmailViewController.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/Localized.h"
#include "Platform/base/Preferences.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/screens/LoginScreenFixture.h"

namespace {

using Control = KLJoinViewController::Control;

QString text(const char* key) { return QString::fromStdString(base::localized(key)); }

// A form that passes every rule.
void fillValidForm(KLJoinViewController& join, const QString& email = "new.user@example.com",
                   const QString& personalURL = "newuser7") {
  const QStringList texts = {"Ana", "Lee", email, "Secret12", "Secret12", personalURL};
  for (int i = 0; i < texts.size(); ++i) ASSERT_TRUE(join.setFieldText(i, texts[i]));
  if (!join.agreement()) join.toggleAgreement();
}

// The service's answers (it hashes passwords slowly on purpose) are waited for this long.
constexpr std::chrono::seconds kServiceTimeout{30};

class JoinScreen : public ::testing::Test {
 protected:
  KLJoinViewController& show() {
    auto* join = new KLJoinViewController();
    stack_ = std::make_unique<KLNavigationController>(join);
    screen_.setRoot(stack_.get());
    return *join;
  }

  // Validates, then reads the errors as the user would: one alert after another.
  QStringList validateAndReadAlerts(KLJoinViewController& join) {
    QStringList shown;
    EXPECT_FALSE(join.validateFields());
    // Each next alert is up as soon as the one before has closed.
    for (ui::AlertView* alert = klt::ScreenWindow::alert(); alert; alert = klt::ScreenWindow::alert()) {
      shown.push_back(alert->message());
      EXPECT_EQ(alert->title(), QString()) << "a sentence is not set as the bold title";
      EXPECT_EQ(alert->buttonTitles(), QStringList{text("OK")});
      screen_.dismissAlert();
      screen_.settle();
    }
    return shown;
  }

  klt::ScreenWindow screen_;
  std::unique_ptr<KLNavigationController> stack_;
};

TEST_F(JoinScreen, EachRuleMarksItsControlAndShowsItsError) {
  KLJoinViewController& join = show();
  struct Case {
    Control control;
    QString value;      // the field's text (for Agreement: unused, the box is cleared)
    const char* error;  // nullptr: valid
  };
  const QString fifty(50, 'a');
  const Case cases[] = {
      {Control::FirstName, "", "FirstNameInvalid"},
      {Control::FirstName, "   ", "FirstNameInvalid"},  // trimmed before the length test
      {Control::FirstName, "  " + fifty.left(46) + "  ", nullptr},
      {Control::FirstName, fifty, nullptr},
      {Control::FirstName, "Ana Maria", nullptr},
      {Control::FirstName, "Zoë", nullptr},
      {Control::LastName, "O'Brien", "LastNameInvalid"},
      {Control::LastName, "Smith-Jones", "LastNameInvalid"},
      {Control::LastName, "", "LastNameInvalid"},
      {Control::Email, "a@b.de", nullptr},  // a domain of four characters, one dot, two letters after it
      {Control::Email, "a@b.de.", "EmailInvalid"},  // ends in a dot
      {Control::Email, "a@b.d", "EmailInvalid"},
      {Control::Email, "a@.de", "EmailInvalid"},
      {Control::Email, "@bc.de", "EmailInvalid"},
      {Control::Email, "a@b@c.de", "EmailInvalid"},
      {Control::Email, "ana@example", "EmailInvalid"},
      {Control::Email, "a na@example.com", "EmailInvalid"},
      {Control::Email, "  ana@example.com ", nullptr},  // trimmed
      {Control::Email, "a@", "EmailInvalid"},
      {Control::Password, "12345", "PasswordInvalid"},
      {Control::Password, " 12345 ", "PasswordInvalid"},
      {Control::PersonalURL, "ab", "PersonalURLInvalid"},
      {Control::PersonalURL, "my-site", "PersonalURLInvalid"},
      {Control::PersonalURL, "my_site", "PersonalURLInvalid"},
      {Control::PersonalURL, "MySite2026", nullptr},
      {Control::PersonalURL, QString(20, 'x'), nullptr},
      {Control::Agreement, {}, "AgreementInvalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toStdString() + " in control " + std::to_string(c.control));
    fillValidForm(join);
    if (c.control == Control::Agreement)
      join.toggleAgreement();
    else
      ASSERT_TRUE(join.setFieldText(c.control, c.value));
    if (c.control == Control::Password) join.setFieldText(Control::RetypePassword, c.value);
    if (!c.error) {
      EXPECT_TRUE(join.validateFields());
      EXPECT_EQ(klt::ScreenWindow::alert(), nullptr);
      continue;
    }
    EXPECT_EQ(validateAndReadAlerts(join), QStringList{text(c.error)});
    EXPECT_TRUE(join.isMarkedInvalid(c.control));
    EXPECT_EQ(join.invalidControlList(), QVariantList{int(c.control)}) << "only the failing control";
    // Ending the field's editing (or toggling the box) takes the mark away.
    if (c.control == Control::Agreement)
      join.toggleAgreement();
    else
      join.fieldDidEndEditing(c.control);
    EXPECT_FALSE(join.isMarkedInvalid(c.control));
  }
}

TEST_F(JoinScreen, EveryForbiddenCharacterFailsANameAndNothingElseDoes) {
  KLJoinViewController& join = show();
  const QString& forbidden = KLJoinViewController::forbiddenNameCharacters();
  EXPECT_EQ(forbidden.size(), 30);
  for (QChar c : forbidden) {
    fillValidForm(join);
    join.setFieldText(Control::FirstName, QString("An") + c + "a");
    EXPECT_EQ(validateAndReadAlerts(join), QStringList{text("FirstNameInvalid")}) << QString(c).toStdString();
  }
  // Printable ASCII outside the set (letters, digits, blank, comma, equals sign) passes.
  fillValidForm(join);
  join.setFieldText(Control::FirstName, "Ana, 2nd = B");
  EXPECT_TRUE(join.validateFields());
}

TEST_F(JoinScreen, RetypedPasswordIsComparedAsTyped) {
  KLJoinViewController& join = show();
  fillValidForm(join);
  join.setFieldText(Control::Password, "Secret12 ");  // its own length test trims
  join.setFieldText(Control::RetypePassword, "Secret12 ");
  EXPECT_TRUE(join.validateFields());
  join.setFieldText(Control::Password, "Secret12");
  EXPECT_EQ(validateAndReadAlerts(join), QStringList{text("RetypePasswordInvalid")})
      << "an extra trailing space in the retyped password";
  EXPECT_TRUE(join.isMarkedInvalid(Control::RetypePassword));
  EXPECT_FALSE(join.isMarkedInvalid(Control::Password));
}

TEST_F(JoinScreen, ThreeInvalidFieldsShowThreeAlertsInFormOrder) {
  KLJoinViewController& join = show();
  fillValidForm(join);
  join.setFieldText(Control::PersonalURL, "my-site");
  join.setFieldText(Control::FirstName, "");
  join.setFieldText(Control::Email, "ana@example");
  EXPECT_FALSE(join.validateFields());

  // One alert at a time; the next shows only once the one before is dismissed.
  const char* expected[] = {"FirstNameInvalid", "EmailInvalid", "PersonalURLInvalid"};
  for (int i = 0; i < 3; ++i) {
    ui::AlertView* alert = screen_.waitForAlert();
    ASSERT_NE(alert, nullptr) << i;
    EXPECT_EQ(alert->message(), text(expected[i]));
    EXPECT_EQ(alert->title(), QString());
    EXPECT_EQ(ui::AlertView::alerts().size(), 1) << "never two alerts at once";
    EXPECT_EQ(join.queuedErrors().size(), 2 - i);
    if (i == 0) {
      EXPECT_EQ(join.invalidControlList(), (QVariantList{0, 2, 5}));
      QQuickItem* firstName = screen_.item("firstNameField");
      QQuickItem* email = screen_.item("emailField");
      ASSERT_NE(firstName, nullptr);
      ASSERT_NE(email, nullptr);
      // Narrow controls get the button frame, wide ones the field frame.
      EXPECT_EQ(join.invalidMarkImage(firstName->width()), "images/InvalidButton.svg");
      EXPECT_EQ(join.invalidMarkImage(email->width()), "images/InvalidField.svg");
      screen_.screenshot("join-invalid-first-alert");
    }
    screen_.dismissAlert();
  }
  screen_.settle();
  EXPECT_EQ(klt::ScreenWindow::alert(), nullptr);
  EXPECT_EQ(join.fieldText(Control::Email), "ana@example") << "the form keeps its contents";
  screen_.screenshot("join-invalid-marks");

  // Each validation starts a fresh queue: fixing two leaves one error.
  join.setFieldText(Control::FirstName, "Ana");
  join.setFieldText(Control::Email, "ana@example.com");
  EXPECT_EQ(validateAndReadAlerts(join), QStringList{text("PersonalURLInvalid")});
}

TEST_F(JoinScreen, FieldsRefuseTextsLongerThanTheirMaximumWhileTyping) {
  KLJoinViewController& join = show();
  struct Case {
    Control field;
    int maximum;
  };
  for (Case c :
       {Case{Control::FirstName, 50}, Case{Control::LastName, 50}, Case{Control::Email, 60},
        Case{Control::Password, 12}, Case{Control::RetypePassword, 12}, Case{Control::PersonalURL, 20}}) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(KLJoinViewController::maximumLength(c.field), c.maximum);
    EXPECT_TRUE(join.setFieldText(c.field, QString(c.maximum, 'k')));
    EXPECT_FALSE(join.setFieldText(c.field, QString(c.maximum + 1, 'k')));
    EXPECT_EQ(join.fieldText(c.field), QString(c.maximum, 'k')) << "a refused change leaves the text";
  }

  // Typed into the window, one key at a time: the 51st character does not arrive.
  join.setFieldText(Control::FirstName, "");
  screen_.typeInto("firstNameField", QString(48, 'n') + "abcd");
  EXPECT_EQ(join.fieldText(Control::FirstName), QString(48, 'n') + "ab");
  EXPECT_EQ(screen_.textOf("firstNameFieldInput"), QString(48, 'n') + "ab");
  join.setFieldText(Control::PersonalURL, "");
  screen_.typeInto("personalURLField", "abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(screen_.textOf("personalURLFieldInput"), "abcdefghijklmnopqrst");
}

TEST_F(JoinScreen, KeyboardToolbarMovesThroughTheFieldsAndSlidesWithEditing) {
  KLJoinViewController& join = show();
  EXPECT_EQ(screen_.item("keyboardToolbar"), nullptr);
  screen_.tapItem("firstNameFieldInput");
  ASSERT_TRUE(klt::waitFor([&] { return join.keyboardToolbarShown() == 1; }));
  EXPECT_EQ(join.focusedField(), Control::FirstName);
  EXPECT_FALSE(join.previousEnabled());
  EXPECT_TRUE(join.nextEnabled());
  screen_.screenshot("join-editing");

  const char* inputs[] = {"firstNameFieldInput",    "lastNameFieldInput",       "emailFieldInput",
                          "joinPasswordFieldInput", "retypePasswordFieldInput", "personalURLFieldInput"};
  for (int field = 1; field < KLJoinViewController::kFieldCount; ++field) {
    screen_.tapItem("nextButton");
    ASSERT_TRUE(klt::waitFor([&] { return join.focusedField() == field; })) << field;
    EXPECT_TRUE(screen_.item(inputs[field])->hasActiveFocus());
    EXPECT_EQ(join.keyboardToolbarShown(), 1) << "the toolbar stays while focus moves";
  }
  EXPECT_FALSE(join.nextEnabled()) << "Next ends at the personal URL";
  EXPECT_TRUE(join.previousEnabled());
  EXPECT_GT(join.scrollOffset(), 0) << "a low field scrolls up to 85 points above its top";
  screen_.screenshot("join-editing-personal-url");
  screen_.tapItem("previousButton");
  EXPECT_TRUE(klt::waitFor([&] { return join.focusedField() == Control::RetypePassword; }));

  screen_.tapItem("doneButton");
  ASSERT_TRUE(klt::waitFor([&] { return join.keyboardToolbarShown() == 0; }));
  EXPECT_EQ(join.focusedField(), -1);
  EXPECT_FALSE(join.nextEnabled());
  EXPECT_FALSE(join.previousEnabled());

  // The first field never scrolls the form above its top.
  join.fieldDidBeginEditing(Control::FirstName, 12);
  EXPECT_EQ(join.scrollOffset(), 0);
  join.fieldDidEndEditing(Control::FirstName);
}

TEST_F(JoinScreen, TabAndShiftTabMoveThroughTheFieldsInFormOrder) {
  KLJoinViewController& join = show();
  screen_.tapItem("firstNameFieldInput");
  ASSERT_TRUE(klt::waitFor([&] { return join.focusedField() == Control::FirstName; }));
  QQuickWindow* w = screen_.window().quickWindow();
  for (int field = 1; field < KLJoinViewController::kFieldCount; ++field) {
    QTest::keyClick(w, Qt::Key_Tab);
    ASSERT_TRUE(klt::waitFor([&] { return join.focusedField() == field; })) << "Tab to field " << field;
  }
  for (int field = KLJoinViewController::kFieldCount - 2; field >= 0; --field) {
    QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(klt::waitFor([&] { return join.focusedField() == field; })) << "Shift+Tab to field " << field;
  }
}

TEST_F(JoinScreen, CountryListHasOneTickedRowThatOnlyDeselects) {
  show();
  screen_.tapItem("countryButton");
  ASSERT_NE(screen_.waitForItem("countryRow"), nullptr);
  screen_.settle();
  auto* country = stack_->topViewController();
  EXPECT_EQ(country->title(), text("Country"));
  EXPECT_NE(screen_.item("countryCheckmark"), nullptr);
  screen_.tapItem("countryRow");
  EXPECT_FALSE(country->property("rowSelected").toBool());
  EXPECT_NE(screen_.item("countryCheckmark"), nullptr) << "still ticked";
  screen_.screenshot("country");
}

// Account creation on a local service of the test's own.
class JoinAgainstService : public klt::ServiceIntegrationTest, public KLLoginViewControllerDelegate {
 protected:
  ~JoinAgainstService() override {
    // A form left up is cancelled, as the user would, so that nothing outlives the window.
    if (login_ && login_->joinViewController()) {
      login_->joinViewController()->leftButtonTapped();
      screen_.settle();
    }
  }
  void loginViewControllerDidFinish(KLLoginViewController&, const std::string&, const std::string&,
                                    const std::string&, bool) override {}

  // The sign-in screen as the root controller shows it, with the sign-up form opened from it.
  KLJoinViewController& openJoin() {
    login_ = new KLLoginViewController();
    login_->setSession(session_);
    login_->setXmlParser(parser_);
    login_->setDelegate(this);
    stack_ = std::make_unique<KLNavigationController>(login_);
    screen_.setRoot(stack_.get());
    screen_.tapItem("joinButton");
    EXPECT_NE(screen_.waitForItem("firstNameField"), nullptr);
    screen_.settle();
    KLJoinViewController* join = login_->joinViewController();
    EXPECT_NE(join, nullptr);
    return *join;
  }

  klt::ScreenWindow screen_;
  KLLoginViewController* login_ = nullptr;
  std::unique_ptr<KLNavigationController> stack_;
};

TEST_F(JoinAgainstService, CreatesTheAccountThenShowsTheVerifyScreen) {
  KLJoinViewController& join = openJoin();
  fillValidForm(join, " ana.new@example.com", "anasphotos");
  join.toggleReceiveEmails();
  screen_.screenshot("join-filled");
  screen_.tapItem("continueButton");
  // The progress panel shows while the service works; it may be quick, so only its text is checked.
  QQuickItem* verify = screen_.waitForItem("verifyMessage", kServiceTimeout);
  ASSERT_NE(verify, nullptr);
  EXPECT_EQ(verify->property("text").toString(),
            QString::fromStdString(base::formatLocalized("VerifyEmail", " ana.new@example.com")));
  EXPECT_TRUE(screen_.waitUntilGone("progressMessage"));
  EXPECT_TRUE(screen_.waitUntilGone("firstNameField")) << "the sign-up stack is dismissed";
  screen_.screenshot("verify-email");

  // The session remembers the address as typed and the password; the sign-in screen takes the name.
  EXPECT_EQ(session_->defaultUsername(), " ana.new@example.com");
  EXPECT_TRUE(session_->hasRememberedCredentials());
  EXPECT_TRUE(login_->justCreatedAccount());
  EXPECT_EQ(login_->username(), " ana.new@example.com");
  EXPECT_EQ(klt::ScreenWindow::alert(), nullptr);

  // The service has the account (trimmed) and asks for the confirmation before sign-in.
  EXPECT_EQ(signInFromForm("ana.new@example.com", "Secret12"), KLMivlakLoginStatus::NotVerified);

  screen_.tapItem("verifyContinueButton");
  EXPECT_TRUE(screen_.waitUntilGone("verifyMessage"));
  EXPECT_NE(screen_.waitForItem("usernameField"), nullptr);
  screen_.screenshot("login-after-join");
}

TEST_F(JoinAgainstService, TakenPersonalURLMarksTheFieldAndKeepsTheForm) {
  KLJoinViewController& join = openJoin();
  fillValidForm(join, "someone.else@example.com", "demo");  // the demo account's
  screen_.tapItem("continueButton");
  ui::AlertView* alert = screen_.waitForAlert(kServiceTimeout);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), text("PersonalURLErrorDescription"));
  EXPECT_EQ(alert->title(), QString());
  EXPECT_EQ(join.invalidControlList(), QVariantList{int(Control::PersonalURL)});
  EXPECT_EQ(screen_.item("progressMessage"), nullptr);
  screen_.screenshot("join-personal-url-taken");
  screen_.dismissAlert();
  EXPECT_EQ(join.fieldText(Control::PersonalURL), "demo");
  EXPECT_EQ(join.fieldText(Control::Email), "someone.else@example.com");
  EXPECT_FALSE(login_->justCreatedAccount());
  EXPECT_FALSE(session_->hasRememberedCredentials());

  // A free name on the same form goes through.
  join.setFieldText(Control::PersonalURL, "someoneelse");
  screen_.tapItem("continueButton");
  EXPECT_NE(screen_.waitForItem("verifyMessage", kServiceTimeout), nullptr);
  EXPECT_TRUE(login_->justCreatedAccount());
}

TEST_F(JoinAgainstService, OtherServiceErrorsAndNetworkFailuresShowAnAlert) {
  KLJoinViewController& join = openJoin();
  fillValidForm(join, "demo@example.com", "freshname");  // the address is taken: 797
  screen_.tapItem("continueButton");
  ui::AlertView* alert = screen_.waitForAlert(kServiceTimeout);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), QString::fromStdString(base::formatLocalized("APIError", "797")));
  EXPECT_FALSE(alert->message().isEmpty()) << "the service's description";
  EXPECT_TRUE(join.invalidControlList().isEmpty());
  screen_.screenshot("join-service-error");
  screen_.dismissAlert();

  klt::IdlePort closed;
  session_->setServerAddress("127.0.0.1:" + std::to_string(closed.port()));
  join.setFieldText(Control::Email, "fresh@example.com");
  screen_.tapItem("continueButton");
  alert = screen_.waitForAlert(kServiceTimeout);
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), QString::fromStdString(base::formatLocalized("NetworkError", "7")))
      << "libcurl's code for a refused connection";
  EXPECT_EQ(alert->message(), text("NetworkFailedMessage"));
  screen_.dismissAlert();
  EXPECT_FALSE(login_->justCreatedAccount());
  EXPECT_EQ(join.fieldText(Control::Email), "fresh@example.com");
}

}  // namespace
