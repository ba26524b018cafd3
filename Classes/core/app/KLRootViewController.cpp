#include "Classes/core/app/KLRootViewController.h"

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLColors.h"
#include "Classes/screens/browse/KLErrorViewController.h"
#include "Classes/screens/browse/KLOrientation.h"
#include "Classes/screens/browse/KLProgressViewController.h"
#include "Classes/upload/KLSignOut.h"
#include "Platform/base/Files.h"
#include "Platform/base/Localized.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/base/Paths.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/LauncherBadge.h"
#include "Platform/ui/ParentSizeFollower.h"

// Made by qt_add_qml_module for KLMobile (this library's QML module: the root controller and the
// compiled descriptions). Naming it keeps its registration in every program with a root controller.
void qml_register_types_KLMobile();
[[gnu::used]] static void (*const volatile keepQmlModule)() = &qml_register_types_KLMobile;

namespace {
constexpr std::chrono::milliseconds kLoginSlideDuration{400};

QString text(const char* key) { return QString::fromStdString(base::localized(key)); }
}  // namespace

KLRootViewController::KLRootViewController(KLSettings& settings, QObject* parent)
    : ui::ViewController(QStringLiteral("RootViewController"), parent), settings_(settings) {
  KLOrientation::sharedInstance();
  xmlParser_ = std::make_shared<KLXmlParser>();
  xmlParser_->start();
  session_ = std::make_shared<KLMivlakSession>(settings_.apiServer(), xmlParser_, settings_);
  session_->setDelegate(this);
  const std::string cacheFolder = base::paths::join(base::paths::appCacheDir(), "Cache");
  database_ = std::make_shared<KLDatabase>(databasePath());
  imageStore_ = std::make_unique<KLImageStore>(session_, xmlParser_);
  albumStore_ = std::make_unique<KLAlbumStore>(session_, xmlParser_, database_, cacheFolder);
  accountStore_ = std::make_unique<KLAccountStore>(session_, xmlParser_, database_, cacheFolder);
  uploadQueue_ = std::make_unique<KLUploadQueue>(session_, xmlParser_);
  uploadQueue_->addDelegate(this);
  credentials_ = std::make_unique<KLRememberedCredentials>(settings_, base::KeyStore::shared(),
                                                           KLMivlakSession::KLMivlakSessionService());
  credentials_->refresh();

  tabBar_.addItem(text("Edit"), QStringLiteral("images/TabEdit.png"), EditTab);
  tabBar_.addItem(text("Online"), QStringLiteral("images/TabOnline.png"), OnlineTab);
  tabBar_.addItem(text("Upload"), QStringLiteral("images/TabUpload.png"), UploadTab);
  tabBar_.addItem(text("Settings"), QStringLiteral("images/TabSettings.png"), SettingsTab);
  tabBar_.didSelectItem = [this](ui::TabBarItem* item) { switchToTab(item->tag()); };
}

KLRootViewController::~KLRootViewController() {
  base::NotificationCenter::shared().removeObserver(this);
  uploadQueue_->removeDelegate(this);
  if (session_) {
    session_->cancelRequestForAccountInfo(this);
    session_->setDelegate(nullptr);
  }
  workflow_.reset();
  delete loginNavigationController_.data();
  delete errorController_.data();
  unloadView();
  uploadQueue_.reset();
  credentials_.reset();
  accountStore_.reset();
  albumStore_.reset();
  imageStore_.reset();
  database_.reset();
}

std::string KLRootViewController::databasePath() {
  std::string folder = base::paths::appCacheDir();
  base::files::createDirectories(folder);
  return base::paths::join(folder, "Cache.db");
}

KLMivlakSession::Listener KLRootViewController::loginInfoListener() {
  QPointer<KLRootViewController> self(this);
  return KLMivlakSession::Listener(this, "onLoginInfo:", [self](KLMivlakSession& session) {
    if (self) self->onLoginInfo(session);
  });
}

int KLRootViewController::defaultTab() const { return settings_.defaultTab(); }
void KLRootViewController::setDefaultTab(int tab) { settings_.setDefaultTab(tab); }

void KLRootViewController::viewDidLoad() {
  if (loadedOnce_) {
    tabBar_.setSelectedIndex(selectedTab_);
    if (workflow_) workflow_->reloadViewOntoViewController(this);
    return;
  }
  if (uploadQueue_->hasPendingUploads()) offerToResumeUploads();
  int tab = defaultTab();
  tabBar_.setSelectedIndex(tab >= 0 && tab < tabBar_.items().size() ? tab : 0);
  if (ui::TabBarItem* item = tabBar_.selectedItem()) switchToTab(item->tag());
  updateUploadBadge();
  base::NotificationCenter::shared().addObserver(this, base::NotificationName::WillTerminate,
                                                 [this](const base::Notification&) { onAppWillTerminate(); });
  loadedOnce_ = true;
}

std::unique_ptr<KLWorkflow> KLRootViewController::createWorkflowIfPossible(int tab) {
  if (!session_->isLoggedIn()) return nullptr;
  if (tab == OnlineTab)
    return std::make_unique<KLOnlinePhotosWorkflow>(KLWorkflowContext{session_, xmlParser_});
  return nullptr;
}

void KLRootViewController::switchToTab(int tab) {
  hideConnecting();
  if (workflow_) {
    workflow_->popWorkflow();
    workflow_.reset();
  }
  cancelLogin();
  KLWorkflowContext context{session_, xmlParser_};
  switch (tab) {
    case EditTab:
      workflow_ = std::make_unique<KLEditImageWorkflow>(context);
      break;
    case OnlineTab:
      workflow_ = createWorkflowIfPossible(OnlineTab);
      break;
    case UploadTab:
      if (credentials_->value()) workflow_ = std::make_unique<KLUploadImageWorkflow>(context);
      break;
    case SettingsTab: {
      auto settings = std::make_unique<KLSettingsWorkflow>(context);
      settings->setLoginInfoListener(loginInfoListener());
      settings->setClearOnSignOut([this] { clearAccountData(); });
      settings->setRememberedCredentials(credentials_.get());
      workflow_ = std::move(settings);
      break;
    }
    default:
      break;
  }
  if (workflow_) {
    selectedTab_ = tab;
    workflow_->pushWorkflowOntoViewController(this);
    return;
  }
  session_->requestAccountInfoWithTarget(loginInfoListener());
  // Neither signed in nor asking the user: the session signs in with the stored password.
  if (!session_->isLoggedIn() && !isLoginShown()) showConnecting();
}

void KLRootViewController::showConnecting() {
  if (connectingController_) return;
  auto* progress = new KLProgressViewController(this);
  progress->setAllowRotate(false);
  progress->setMessage(text("Connecting"));
  QQuickItem* panel = progress->view();
  panel->setParentItem(view());
  panel->setZ(1);
  ui::ParentSizeFollower::follow(panel, [](QQuickItem* item, QSizeF size) {
    item->setPosition({0, 0});
    item->setSize({size.width(), std::max<qreal>(0, size.height() - KLWorkflow::kTabBarHeight)});
  });
  connectingController_ = progress;
}

void KLRootViewController::hideConnecting() {
  if (!connectingController_) return;
  if (connectingController_->isViewLoaded()) connectingController_->view()->setParentItem(nullptr);
  connectingController_->deleteLater();
  connectingController_ = nullptr;
}

void KLRootViewController::onLoginInfo(KLMivlakSession& session) {
  hideConnecting();
  hideLogin();
  setTabItemsEnabled(true);
  // Signed in, with a password given now or stored before: either way it is remembered now.
  if (session_->isLoggedIn())
    credentials_->set(true);
  else
    credentials_->refresh();
  if (!session_->isLoggedIn()) return;
  bool restart = restartUploadsOnLogin_;
  if (restart) uploadQueue_->startUploading();
  if (!workflow_ || restart)
    if (ui::TabBarItem* item = tabBar_.selectedItem()) switchToTab(item->tag());
  restartUploadsOnLogin_ = false;
}

void KLRootViewController::setTabItemsEnabled(bool enabled) {
  for (ui::TabBarItem* item : tabBar_.items()) item->setEnabled(enabled);
}

ui::ViewController* KLRootViewController::shownLoginContainer() const {
  if (loginNavigationController_) return loginNavigationController_;
  return errorController_;
}

void KLRootViewController::mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession& session,
                                                                      KLMivlakLoginStatus status) {
  showLoginWithError(status);
}

void KLRootViewController::showLoginWithError(KLMivlakLoginStatus status) {
  hideConnecting();
  session_->notifyAccountInfoWithTarget(loginInfoListener());
  const bool wantsError = status == KLMivlakLoginStatus::NetworkFailed;
  if ((wantsError && loginNavigationController_) || (!wantsError && errorController_)) hideLogin();
  if (!shownLoginContainer()) {
    if (workflow_) {
      workflow_->popWorkflow();
      workflow_.reset();
    }
    ui::ViewController* container;
    if (wantsError) {
      errorController_ = new KLErrorViewController(this);
      // Asks the session again: with a stored password it signs in once more, else it asks the user.
      errorController_->setTryAgainAction(
          [this] { session_->requestAccountInfoWithTarget(loginInfoListener()); });
      container = errorController_;
    } else {
      loginController_ = new KLLoginViewController();
      loginController_->setDelegate(this);
      loginController_->setSession(session_);
      loginController_->setXmlParser(xmlParser_);
      loginNavigationController_ = new KLNavigationController(loginController_, this);
      loginNavigationController_->setBarTintColor(klNavigationBarTintColor());
      container = loginNavigationController_;
    }
    QQuickItem* rootView = view();
    QQuickItem* panel = container->view();
    panel->setParentItem(rootView);
    panel->setZ(1);
    // At launch the root view has no size yet: the panel takes it when it comes, and every later one.
    ui::ParentSizeFollower::follow(panel);
    panel->setPosition({0, rootView->height()});
    QPointer<ui::ViewController> shown(container);
    QPointer<KLLoginViewController> login(loginController_);
    ui::Animation::run(QStringLiteral("ShowLogin"), kLoginSlideDuration, {{panel, "y", 0.0}},
                       [shown, login, wantsError](const QString&, bool) {
                         if (!shown) return;
                         if (wantsError)
                           shown->viewDidAppear(true);
                         else if (login)
                           login->viewDidAppear(true);
                       });
  } else if (wantsError && errorController_)
    errorController_->tryAgainFinished();
  setTabItemsEnabled(true);
  loginCancelable_ = true;
  if (!loginController_) return;
  switch (status) {
    case KLMivlakLoginStatus::Refused:
      loginController_->setTOSVisible(false);
      loginController_->showErrorString(text("LoginError"));
      session_->forgetUsernameAndPassword();
      credentials_->set(false);
      break;
    case KLMivlakLoginStatus::TermsNotAccepted:
      loginController_->setTOSVisible(true);
      break;
    case KLMivlakLoginStatus::NetworkFailed:
      break;
    case KLMivlakLoginStatus::None:
    case KLMivlakLoginStatus::NotVerified:
    case KLMivlakLoginStatus::NotRegistered:
    case KLMivlakLoginStatus::NoPersonalDomain:
      loginController_->showErrorString(QString());
      loginController_->setTOSVisible(false);
      if (status == KLMivlakLoginStatus::NotVerified)
        showAlert(text("AccountNotVerified"), text("AccountNotVerifiedDescription"));
      else if (status != KLMivlakLoginStatus::None)
        showAlert(text("AccountNotRegistered"), text("AccountNotRegisteredDescription"));
      break;
  }
}

void KLRootViewController::hideLogin() {
  ui::ViewController* container = shownLoginContainer();
  if (!container) return;
  loginController_ = nullptr;
  loginNavigationController_ = nullptr;
  errorController_ = nullptr;
  QQuickItem* panel = container->view();
  QPointer<ui::ViewController> hidden(container);
  ui::Animation::run(QStringLiteral("HideLogin"), kLoginSlideDuration, {{panel, "y", view()->height()}},
                     [hidden](const QString&, bool) {
                       if (!hidden) return;
                       hidden->view()->setParentItem(nullptr);
                       hidden->deleteLater();
                     });
}

void KLRootViewController::cancelLogin() {
  if (loginCancelable_) {
    loginCancelable_ = false;
    session_->userCanceledLogin();
  } else {
    hideLogin();
  }
}

void KLRootViewController::loginViewControllerDidFinish(KLLoginViewController&, const std::string& user,
                                                        const std::string& password,
                                                        const std::string& server, bool tosAccepted) {
  setTabItemsEnabled(false);
  loginCancelable_ = false;
  session_->userGaveUsername(user, password, server, tosAccepted);
}

void KLRootViewController::loginViewControllerCanceled(KLLoginViewController&) {
  loginCancelable_ = false;
  session_->userCanceledLogin();
}

void KLRootViewController::showAlert(const QString& title, const QString& message) {
  (new ui::AlertView(title, message, text("OK"), {}))->show();
}

void KLRootViewController::mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession&,
                                                                        KLMivlakTransaction& transaction) {
  // One failure fails every queued call: one alert for all of them.
  if (networkAlert_) return;
  QString title = transaction.error() ? QString::fromStdString(base::formatLocalized(
                                            "NetworkError", std::to_string(transaction.error()->code)))
                                      : text("NetworkFailed");
  networkAlert_ = new ui::AlertView(title, text("NetworkFailedMessage"), text("OK"), {});
  networkAlert_->show();
}

void KLRootViewController::mivlakSessionTellUserAPIError(KLMivlakSession&, KLMivlakTransaction&,
                                                         const std::string& code,
                                                         const std::string& description) {
  QString message = code == "1107" ? text("UnableToCreateAsset") : QString::fromStdString(description);
  showAlert(QString::fromStdString(base::formatLocalized("APIError", code)), message);
}

void KLRootViewController::offerToResumeUploads() {
  QPointer<KLRootViewController> self(this);
  (new ui::AlertView(text("ResumeUploads"), text("ResumeMessage"), text("Cancel"), {text("Resume")},
                     [self](int button) {
                       if (!self || button != 1) return;  // Cancel leaves the queue as it is
                       self->restartUploadsOnLogin_ = true;
                       self->session_->requestAccountInfoWithTarget(self->loginInfoListener());
                     }))
      ->show();
}

void KLRootViewController::updateUploadBadge() {
  ui::TabBarItem* item = tabBar_.itemWithTag(UploadTab);
  if (!item) return;
  size_t n = uploadQueue_->numberOfUploadsNotCompleted();
  if (n == 0)
    item->setBadgeValue(QString());
  else if (uploadQueue_->isPaused())
    item->setBadgeValue(QStringLiteral("\u2716"));
  else
    item->setBadgeValue(QString::number(n));
  ui::LauncherBadge::shared().setCount(n);
}

void KLRootViewController::clearAccountData() {
  credentials_->set(false);
  // The same sign-out as the command line's: the queue, every store's cache and the default
  // destination go with the account.
  KLSignOut({.session = *session_,
             .queue = *uploadQueue_,
             .accounts = *accountStore_,
             .albums = *albumStore_,
             .images = imageStore_.get()});
}

void KLRootViewController::onAppWillTerminate() {
  if (ui::TabBarItem* item = tabBar_.selectedItem()) setDefaultTab(item->tag());
  settings_.store().flush();
  // The caches write their memory contents and index files; the database closes.
  imageStore_->memoryCache().flush();
  albumStore_->memoryCache().flush();
  accountStore_->memoryCache().flush();
}
