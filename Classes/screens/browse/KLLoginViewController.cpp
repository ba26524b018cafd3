#include "Classes/screens/browse/KLLoginViewController.h"

#include "Classes/core/KLKeychainItem.h"
#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/screens/browse/KLWebViewController.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/ui/Animation.h"

KLLoginViewController::KLLoginViewController(QObject* parent)
    : KLMultiOrientationViewController(QStringLiteral("LoginViewController"), parent) {
  setAllowRotate(false);
  editing_.onFirstBegan = [this] { moveContainer(true); };
  editing_.onLastEnded = [this] { moveContainer(false); };
}

KLLoginViewController::~KLLoginViewController() {
  if (join_) join_->setDelegate(nullptr);
}

const KLSettings& KLLoginViewController::settings() const {
  return session_ ? session_->settings() : KLSettings::sharedSettings();
}

void KLLoginViewController::viewDidLoad() {
  if (std::optional<std::string> user = settings().defaultUsername())
    setUsername(QString::fromStdString(*user));
  setTitleImage(QStringLiteral("images/NavBarBranding.svg"));
}

void KLLoginViewController::setUsername(const QString& username) {
  if (username == username_) return;
  username_ = username;
  emit usernameChanged();
  emit formChanged();
}

void KLLoginViewController::setPassword(const QString& password) {
  if (password == password_) return;
  password_ = password;
  emit passwordChanged();
  emit formChanged();
}

bool KLLoginViewController::signInEnabled() const {
  // While a sign-in runs (the indicator turns) the button waits for its answer.
  return !username_.isEmpty() && !password_.isEmpty() && tosAccepted_ && !activityVisible_;
}

void KLLoginViewController::setActivityVisible(bool visible) {
  activityVisible_ = visible;
  emit formChanged();
}

void KLLoginViewController::showErrorString(const QString& text) {
  errorText_ = text;
  errorVisible_ = !text.isEmpty();
  setPassword(QString());
  setActivityVisible(false);
}

void KLLoginViewController::setTOSVisible(bool visible) {
  tosVisible_ = visible;
  tosAccepted_ = !visible;
  if (visible) {
    std::optional<std::string> user = settings().defaultUsername();
    std::optional<std::string> stored =
        KLKeychainItem(user, KLMivlakSession::KLMivlakSessionService()).password();
    if (stored) setPassword(QString::fromStdString(*stored));
  }
  setActivityVisible(false);
}

void KLLoginViewController::toggleTOSAccepted() {
  tosAccepted_ = !tosAccepted_;
  emit formChanged();
}

void KLLoginViewController::signIn() {
  if (!signInEnabled()) return;
  emit closeKeyboard();
  errorVisible_ = false;
  setActivityVisible(true);
  if (delegate_)
    delegate_->loginViewControllerDidFinish(*this, username_.toStdString(), password_.toStdString(),
                                            settings().apiServer(), tosVisible_ && tosAccepted_);
}

void KLLoginViewController::showTermsOfUse() {
  KLWebViewController::pushPage(*this, KLWebViewController::Page::TermsOfUse, settings());
}

void KLLoginViewController::showPrivacyPolicy() {
  KLWebViewController::pushPage(*this, KLWebViewController::Page::PrivacyPolicy, settings());
}

void KLLoginViewController::join() {
  if (join_) return;
  emit closeKeyboard();
  auto* controller = new KLJoinViewController();
  controller->setSession(session_);
  controller->setXmlParser(xmlParser_);
  controller->setDelegate(this);
  join_ = controller;
  auto* stack = new KLNavigationController(controller);
  stack->showModalInView(view());
}

void KLLoginViewController::joinViewControllerDidFinishWithStatus(KLJoinViewController&, bool created) {
  join_ = nullptr;
  if (!created) return;
  if (std::optional<std::string> user = settings().defaultUsername())
    setUsername(QString::fromStdString(*user));
  justCreatedAccount_ = true;
}

void KLLoginViewController::setContainerRaise(qreal raise) {
  if (raise == containerRaise_) return;
  containerRaise_ = raise;
  emit containerRaiseChanged();
}

void KLLoginViewController::moveContainer(bool raised) {
  ui::Animation::stop(QStringLiteral("LoginMove"));
  ui::Animation::run(QStringLiteral("LoginMove"), std::chrono::milliseconds(kLoginMoveMilliseconds),
                     {{this, "containerRaise", raised ? 1.0 : 0.0}});
}
