#pragma once

// The sign-up form. Continue validates every field (validateFields: each failing rule marks its
// control invalid and queues its error; the errors then show one alert at a time, in the order of
// the controls) and, with a valid form, creates the account with the texts as typed. A taken personal
// URL ("799") marks that field; other service and network errors show an alert; success remembers the
// e-mail address and password in the session, shows the verify-e-mail screen over the form, closes
// the form's stack and tells the delegate. The form keeps its contents through every error.
//
// While typing, a field refuses a text longer than its maximum. Next and Previous on the keyboard
// toolbar move through the six fields; the toolbar slides in and out with editing
// ("showKeyboardToolbar" / "hideKeyboardToolbar").

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <string>

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLFormEditing.h"
#include "Classes/screens/browse/KLMultiOrientationViewController.h"
#include "Platform/ui/AlertView.h"

class KLJoinViewController;
class KLMivlakSession;
class KLMivlakTransaction;
class KLProgressViewController;
class KLXmlParser;

class KLJoinViewControllerDelegate {
 public:
  virtual ~KLJoinViewControllerDelegate() = default;
  // created: an account was made.
  virtual void joinViewControllerDidFinishWithStatus(KLJoinViewController& controller, bool created) = 0;
};

class KLJoinViewController : public KLMultiOrientationViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QStringList fieldTexts READ fieldTexts NOTIFY fieldTextsChanged)
  Q_PROPERTY(bool receiveEmails READ receiveEmails NOTIFY togglesChanged)
  Q_PROPERTY(bool agreement READ agreement NOTIFY togglesChanged)
  Q_PROPERTY(QVariantList invalidControls READ invalidControlList NOTIFY invalidControlsChanged)
  Q_PROPERTY(int focusedField READ focusedField NOTIFY focusChanged)
  Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY focusChanged)
  Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY focusChanged)
  Q_PROPERTY(qreal scrollOffset READ scrollOffset NOTIFY scrollOffsetChanged)
  // 0 hidden, 1 shown; the toolbar animations run it.
  Q_PROPERTY(qreal keyboardToolbarShown READ keyboardToolbarShown WRITE setKeyboardToolbarShown NOTIFY
                 keyboardToolbarShownChanged)
 public:
  // The controls, in the order of the form and of their errors.
  enum Control { FirstName, LastName, Email, Password, RetypePassword, PersonalURL, Agreement };
  Q_ENUM(Control)
  static constexpr int kFieldCount = 6;
  static constexpr qreal kScrollAboveField = 85;
  // Marks drawn around controls wider than this use the wide frame.
  static constexpr qreal kWideControl = 160;
  static constexpr int kToolbarMilliseconds = 300;

  explicit KLJoinViewController(QObject* parent = nullptr);
  ~KLJoinViewController() override;

  void setSession(std::shared_ptr<KLMivlakSession> session) { session_ = std::move(session); }
  void setXmlParser(std::shared_ptr<KLXmlParser> xmlParser) { xmlParser_ = std::move(xmlParser); }
  void setDelegate(KLJoinViewControllerDelegate* delegate) { delegate_ = delegate; }

  // The longest text a field takes while typing.
  static int maximumLength(int field);
  // The names' forbidden characters, in order.
  static const QString& forbiddenNameCharacters();
  // Runs every rule: marks the failing controls, queues their errors and shows the first. True when
  // the form is valid.
  bool validateFields();
  // Error keys waiting to be shown after the one on screen.
  const QStringList& queuedErrors() const { return errors_; }
  // The alert on screen, if any.
  ui::AlertView* currentAlert() const { return alert_; }

  QStringList fieldTexts() const { return fields_; }
  QString fieldText(int field) const { return fields_.value(field); }
  // A typed change: refused (false, the field keeps its text) when longer than the field's maximum.
  Q_INVOKABLE bool setFieldText(int field, const QString& text);
  bool receiveEmails() const { return receiveEmails_; }
  bool agreement() const { return agreement_; }
  Q_INVOKABLE void toggleReceiveEmails();
  Q_INVOKABLE void toggleAgreement();

  bool isMarkedInvalid(int control) const { return invalid_.contains(control); }
  QVariantList invalidControlList() const;
  // The frame drawn around an invalid control of that width.
  Q_INVOKABLE QString invalidMarkImage(qreal controlWidth) const;

  int focusedField() const { return focusedField_; }
  bool previousEnabled() const { return focusedField_ > FirstName; }
  bool nextEnabled() const { return focusedField_ >= FirstName && focusedField_ < PersonalURL; }
  qreal scrollOffset() const { return scrollOffset_; }
  qreal keyboardToolbarShown() const { return keyboardToolbarShown_; }
  void setKeyboardToolbarShown(qreal shown);

  // A field began or ended editing; fieldTop is its top edge in the form.
  Q_INVOKABLE void fieldDidBeginEditing(int field, qreal fieldTop);
  Q_INVOKABLE void fieldDidEndEditing(int field);
  Q_INVOKABLE void next();
  Q_INVOKABLE void previous();
  Q_INVOKABLE void done() { emit closeKeyboard(); }
  Q_INVOKABLE void continueTapped();
  Q_INVOKABLE void chooseCountry();
  Q_INVOKABLE void showTermsOfUse();
  Q_INVOKABLE void showPrivacyPolicy();
  // Cancel on the bar.
  void leftButtonTapped() override;

 signals:
  void fieldTextsChanged();
  void togglesChanged();
  void invalidControlsChanged();
  void focusChanged();
  void scrollOffsetChanged();
  void keyboardToolbarShownChanged();
  // One-shot view events: give the field the focus; end editing so that the keyboard goes.
  void focusRequested(int field);
  void closeKeyboard();

 private:
  void markInvalid(int control);
  void unmarkInvalid(int control);
  void showNextError();
  void submit();
  void onCreateAccount(KLMivlakTransaction& transaction);
  void showAlert(const QString& title, const QString& message);
  void moveKeyboardToolbar(bool shown);
  void finish(bool created);
  const KLSettings& settings() const;

  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  KLJoinViewControllerDelegate* delegate_ = nullptr;
  QStringList fields_;
  bool receiveEmails_ = false;
  bool agreement_ = false;
  QList<int> invalid_;
  QStringList errors_;
  QPointer<ui::AlertView> alert_;
  int focusedField_ = -1;
  qreal scrollOffset_ = 0;
  qreal keyboardToolbarShown_ = 0;
  KLFormEditing editing_;
  QPointer<KLProgressViewController> progress_;
  std::weak_ptr<KLMivlakTransaction> creating_;
};
