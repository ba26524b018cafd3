#include "Classes/screens/browse/KLSettingsViewController.h"

#include <QPointer>
#include <cstdio>

#include "Classes/core/KLRememberedCredentials.h"
#include "Classes/core/KLSettings.h"
#include "Platform/base/Localized.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Window.h"

namespace {
QString text(const char* key) { return QString::fromStdString(base::localized(key)); }
constexpr qreal kEditingLift = 75;
}  // namespace

KLSettingsViewController::KLSettingsViewController(std::shared_ptr<KLMivlakSession> session,
                                                   KLMivlakSession::Listener rootLoginInfo,
                                                   KLSettings* settings, QObject* parent)
    : ui::ViewController(QStringLiteral("SettingsViewController"), parent),
      session_(std::move(session)),
      rootLoginInfo_(std::move(rootLoginInfo)),
      settings_(settings ? *settings : session_->settings()) {
  setTitle(text("Settings"));
  shortcutWindow_ = ui::Window::main();
  if (ui::Window* window = shortcutWindow_)
    shortcut_ = window->addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [self = QPointer(this)] {
      if (self) self->showEngineeringPanel();
    });
}

KLSettingsViewController::~KLSettingsViewController() {
  // The window it was added to (the screen may go on a later turn, when another window is the main one).
  if (shortcutWindow_) shortcutWindow_->removeShortcut(shortcut_);
}

void KLSettingsViewController::viewDidLoad() { setupSignInUI(); }

void KLSettingsViewController::viewWillAppear(bool) {
  emit settingsChanged();
  setupSignInUI();
  // The key store may have changed behind our back (another program, the keyring locked): look
  // again off the GUI thread and refresh the panel if the answer differs.
  if (credentials_)
    credentials_->refresh([self = QPointer(this)] {
      if (self) self->setupSignInUI();
    });
}

bool KLSettingsViewController::hasRememberedCredentials() const {
  return credentials_ ? credentials_->value() : session_->hasRememberedCredentials();
}

double KLSettingsViewController::imageQuality() const { return settings_.imageQuality(); }

QString KLSettingsViewController::imageQualityText() const {
  // LC_NUMERIC is "C" in the app, so "%.2f" always writes a full stop.
  char formatted[32];
  std::snprintf(formatted, sizeof formatted, "%.2f", static_cast<double>(settings_.imageQuality()));
  return QString::fromLatin1(formatted);
}

QString KLSettingsViewController::apiServer() const { return QString::fromStdString(settings_.apiServer()); }
bool KLSettingsViewController::logNetwork() const { return settings_.logNetwork(); }
bool KLSettingsViewController::showTips() const { return settings_.showTips(); }

void KLSettingsViewController::setImageQuality(double quality) {
  settings_.setImageQuality(static_cast<float>(std::clamp(quality, 0.0, 1.0)));
  emit settingsChanged();
}

void KLSettingsViewController::setApiServerText(const QString& text) {
  settings_.setApiServer(text.toStdString());
  emit settingsChanged();
}

void KLSettingsViewController::apiServerEditingBegan() { setViewOffset(-kEditingLift); }
void KLSettingsViewController::apiServerEditingEnded() { setViewOffset(0); }

void KLSettingsViewController::setViewOffset(qreal offset) {
  if (offset == viewOffset_) return;
  viewOffset_ = offset;
  emit viewOffsetChanged();
}

void KLSettingsViewController::setAccountPanelOpacity(qreal opacity) {
  if (opacity == accountPanelOpacity_) return;
  accountPanelOpacity_ = opacity;
  emit accountChanged();
}

void KLSettingsViewController::setLogNetwork(bool on) {
  settings_.setLogNetwork(on);
  emit settingsChanged();
}

void KLSettingsViewController::setShowTips(bool on) {
  settings_.setShowTips(on);
  emit settingsChanged();
}

void KLSettingsViewController::showEngineeringPanel() {
  if (engineeringVisible_) return;
  engineeringVisible_ = true;
  emit engineeringVisibleChanged();
}

void KLSettingsViewController::aboutTapped() {
  if (navigationController()) navigationController()->pushViewController(new KLAboutViewController(), true);
}

void KLSettingsViewController::setupSignInUI() {
  if (hasRememberedCredentials()) {
    accountText_ = QString::fromStdString(session_->defaultUsername().value_or(""));
    signInButtonTitle_ = text("SignOut");
  } else {
    accountText_ = text("NotSignedIn");
    signInButtonTitle_ = text("SignInSignUp");
  }
  emit accountChanged();
}

void KLSettingsViewController::signInOrOutTapped() {
  if (!hasRememberedCredentials()) {
    session_->requestAccountInfoWithTarget(rootLoginInfo_);
    return;
  }
  QPointer<KLSettingsViewController> self(this);
  (new ui::AlertView(text("SignOut"), text("CofirmSignOut"), text("Cancel"), {text("SignOut")},
                     [self](int button) {
                       if (self && button == 1) self->signOut();
                     }))
      ->show();
}

void KLSettingsViewController::signOut() {
  session_->logout();
  if (credentials_) credentials_->set(false);
  if (clearOnSignOut_) clearOnSignOut_();
  settings_.setDefaultDestination(std::nullopt);
  // The panel fades out, changes and fades back in.
  QPointer<KLSettingsViewController> self(this);
  ui::Animation::run(QStringLiteral("ChangeViews"), std::chrono::milliseconds(150),
                     {{this, "accountPanelOpacity", 0.0}}, [self](const QString&, bool) {
                       if (!self) return;
                       self->setupSignInUI();
                       ui::Animation::run(QStringLiteral("ChangeViews"), std::chrono::milliseconds(150),
                                          {{self.data(), "accountPanelOpacity", 1.0}});
                     });
}

KLAboutViewController::KLAboutViewController(QObject* parent)
    : ui::ViewController(QStringLiteral("AboutViewController"), parent) {
  setTitle(text("About"));
}

QString KLAboutViewController::version() const { return QStringLiteral(KLMOBILE_APP_VERSION); }
