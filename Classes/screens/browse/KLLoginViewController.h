#pragma once

// The sign-in screen, shown by the root controller whenever the session asks for credentials. Its
// rules: the sign-in button is enabled exactly when the user name and the password are not empty and
// the terms tick button is selected (it is whenever the terms box is hidden), and no sign-in started
// here is waiting for its answer (showErrorString or setTOSVisible ends the wait); signing in hands the
// texts, the apiServer setting and whether newer terms were accepted to the delegate. The form moves
// up while a field is edited ("LoginMove"). Join opens the sign-up form in a stack of its own.
//
// The password lives in the password property and goes only to the delegate: it is never logged, and
// the "LoginViewController" description shows it as bullets.

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <QString>
#include <memory>
#include <string>

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLFormEditing.h"
#include "Classes/screens/browse/KLJoinViewController.h"
#include "Classes/screens/browse/KLMultiOrientationViewController.h"

class KLLoginViewController;
class KLMivlakSession;
class KLXmlParser;

class KLLoginViewControllerDelegate {
 public:
  virtual ~KLLoginViewControllerDelegate() = default;
  virtual void loginViewControllerDidFinish(KLLoginViewController& controller, const std::string& user,
                                            const std::string& password, const std::string& server,
                                            bool tosAccepted) = 0;
  // Never sent by the screen itself (it has no cancel button); kept for whoever shows it.
  virtual void loginViewControllerCanceled(KLLoginViewController&) {}
};

class KLLoginViewController : public KLMultiOrientationViewController, public KLJoinViewControllerDelegate {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(bool signInEnabled READ signInEnabled NOTIFY formChanged)
  Q_PROPERTY(bool tosVisible READ tosVisible NOTIFY formChanged)
  Q_PROPERTY(bool tosAccepted READ tosAccepted NOTIFY formChanged)
  Q_PROPERTY(bool joinVisible READ joinVisible NOTIFY formChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY formChanged)
  Q_PROPERTY(bool errorVisible READ errorVisible NOTIFY formChanged)
  Q_PROPERTY(bool activityVisible READ activityVisible NOTIFY formChanged)
  // 0 with the form at rest, 1 with it moved up; "LoginMove" animates it.
  Q_PROPERTY(qreal containerRaise READ containerRaise WRITE setContainerRaise NOTIFY containerRaiseChanged)
 public:
  static constexpr int kLoginMoveMilliseconds = 300;

  explicit KLLoginViewController(QObject* parent = nullptr);
  ~KLLoginViewController() override;

  void setSession(std::shared_ptr<KLMivlakSession> session) { session_ = std::move(session); }
  void setXmlParser(std::shared_ptr<KLXmlParser> xmlParser) { xmlParser_ = std::move(xmlParser); }
  void setDelegate(KLLoginViewControllerDelegate* delegate) { delegate_ = delegate; }

  // A non-empty text shows under the form; either way the password is emptied and the activity
  // indicator stops.
  void showErrorString(const QString& text);
  // Newer terms to accept: the box with its tick button cleared, and the stored password filled in.
  void setTOSVisible(bool visible);
  bool justCreatedAccount() const { return justCreatedAccount_; }
  // The sign-up form opened from here, while it is up.
  KLJoinViewController* joinViewController() const { return join_; }

  QString username() const { return username_; }
  void setUsername(const QString& username);
  QString password() const { return password_; }
  void setPassword(const QString& password);
  bool signInEnabled() const;
  bool tosVisible() const { return tosVisible_; }
  bool tosAccepted() const { return tosAccepted_; }
  bool joinVisible() const { return !tosVisible_; }
  QString errorText() const { return errorText_; }
  bool errorVisible() const { return errorVisible_; }
  bool activityVisible() const { return activityVisible_; }
  qreal containerRaise() const { return containerRaise_; }
  void setContainerRaise(qreal raise);

  Q_INVOKABLE void signIn();
  Q_INVOKABLE void toggleTOSAccepted();
  Q_INVOKABLE void showTermsOfUse();
  Q_INVOKABLE void showPrivacyPolicy();
  Q_INVOKABLE void join();
  Q_INVOKABLE void textFieldDidBeginEditing() { editing_.began(); }
  Q_INVOKABLE void textFieldDidEndEditing() { editing_.ended(); }

  // The sign-up form finished; created: an account was made (its user name is now the default).
  void joinViewControllerDidFinishWithStatus(KLJoinViewController& controller, bool created) override;

 signals:
  void usernameChanged();
  void passwordChanged();
  void formChanged();
  void containerRaiseChanged();
  // One-shot view event: end editing, so that the keyboard goes.
  void closeKeyboard();

 protected:
  void viewDidLoad() override;

 private:
  const KLSettings& settings() const;
  void moveContainer(bool raised);
  void setActivityVisible(bool visible);

  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  KLLoginViewControllerDelegate* delegate_ = nullptr;
  QString username_, password_, errorText_;
  bool tosVisible_ = false;
  bool tosAccepted_ = true;
  bool errorVisible_ = false;
  bool activityVisible_ = false;
  bool justCreatedAccount_ = false;
  qreal containerRaise_ = 0;
  KLFormEditing editing_;
  QPointer<KLJoinViewController> join_;
};
