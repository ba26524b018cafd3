#pragma once

// The top of the window: it makes and owns the long-lived objects (the XML parser, the session, the
// cache database, the image, album and account stores, the upload queue), shows the four tabs and the
// workflow of the selected one, slides the sign-in screen (or the network-error screen) in and out when the
// session asks for credentials, and shows the service's error alerts.

#include <QtQml/qqmlregistration.h>

#include <QPointer>
#include <memory>

#include "Classes/core/KLRememberedCredentials.h"
#include "Classes/core/app/KLWorkflow.h"
#include "Classes/screens/browse/KLErrorViewController.h"
#include "Classes/screens/browse/KLLoginViewController.h"
#include "Classes/service/KLMivlakSession.h"
#include "Classes/service/KLXmlParser.h"
#include "Classes/store/KLDatabase.h"
#include "Classes/store/objects/KLAccountStore.h"
#include "Classes/store/objects/KLAlbumStore.h"
#include "Classes/store/objects/KLImageStore.h"
#include "Classes/upload/KLUploadQueue.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/TabBar.h"
#include "Platform/ui/ViewController.h"

class KLSettings;

class KLRootViewController : public ui::ViewController,
                             public KLMivlakSessionDelegate,
                             public KLLoginViewControllerDelegate,
                             public KLUploadQueueDelegate {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(ui::TabBar* tabBar READ tabBarObject CONSTANT)
 public:
  enum Tab { EditTab = 0, OnlineTab = 1, UploadTab = 2, SettingsTab = 3 };

  // Builds the long-lived objects in their order; the session talks to the apiServer setting's host.
  explicit KLRootViewController(KLSettings& settings, QObject* parent = nullptr);
  ~KLRootViewController() override;

  void switchToTab(int tab);
  // A workflow of that tab's kind when the session is signed in, else nullptr.
  std::unique_ptr<KLWorkflow> createWorkflowIfPossible(int tab);

  int defaultTab() const;
  void setDefaultTab(int tab);

  const std::shared_ptr<KLMivlakSession>& session() const { return session_; }
  const std::shared_ptr<KLXmlParser>& xmlParser() const { return xmlParser_; }
  KLUploadQueue& uploadQueue() const { return *uploadQueue_; }
  KLImageStore& imageStore() const { return *imageStore_; }
  KLAlbumStore& albumStore() const { return *albumStore_; }
  KLAccountStore& accountStore() const { return *accountStore_; }
  // The session's hasRememberedCredentials, answered without waiting for the key store.
  KLRememberedCredentials& rememberedCredentials() const { return *credentials_; }
  // The cache database file: Cache.db in the application's cache folder (made when missing).
  static std::string databasePath();
  // The upload tab's badge: none, the count of photos not uploaded, or "✖" while the queue is paused.
  void updateUploadBadge();
  ui::TabBar& tabBar() { return tabBar_; }
  KLWorkflow* workflow() const { return workflow_.get(); }
  int selectedTab() const { return selectedTab_; }
  // The sign-in screen or the network-error screen while one is shown.
  KLLoginViewController* loginController() const { return loginController_; }
  KLErrorViewController* errorController() const { return errorController_; }
  // The "Connecting" panel shown over the content area while a silent sign-in runs.
  ui::ViewController* connectingController() const { return connectingController_; }
  bool isLoginShown() const { return loginNavigationController_ || errorController_; }

  // Called back with account information (sign-in finished, either way).
  void onLoginInfo(KLMivlakSession& session);
  // The target/action to give whoever asks the session for account information on our behalf.
  KLMivlakSession::Listener loginInfoListener();

  // KLMivlakSessionDelegate
  void mivlakSessionAskUserForUsernameAndPassword(KLMivlakSession& session,
                                                  KLMivlakLoginStatus previousLoginStatus) override;
  void mivlakSessionTellUserAPIError(KLMivlakSession& session, KLMivlakTransaction& tellUserTransaction,
                                     const std::string& receivedAPIError,
                                     const std::string& withDescription) override;
  void mivlakSessionTellUserNetworkConnectionFailed(KLMivlakSession& session,
                                                    KLMivlakTransaction& transaction) override;

  // KLLoginViewControllerDelegate
  void loginViewControllerDidFinish(KLLoginViewController& controller, const std::string& user,
                                    const std::string& password, const std::string& server,
                                    bool tosAccepted) override;
  void loginViewControllerCanceled(KLLoginViewController& controller) override;

  // KLUploadQueueDelegate: every change refreshes the badge.
  void uploadQueueUploadScheduled(KLUploadQueue&, const KLUploadInfo&) override { updateUploadBadge(); }
  void uploadQueueUploadRemoved(KLUploadQueue&, const KLUploadInfo&) override { updateUploadBadge(); }
  void uploadQueueUploadStatusChanged(KLUploadQueue&, const KLUploadInfo&) override { updateUploadBadge(); }
  void uploadQueueQueueStateChanged(KLUploadQueue&, bool) override { updateUploadBadge(); }
  void uploadQueueDidLoad(KLUploadQueue&) override { updateUploadBadge(); }

 protected:
  void viewDidLoad() override;

 private:
  ui::TabBar* tabBarObject() { return &tabBar_; }
  void showLoginWithError(KLMivlakLoginStatus status);
  void hideLogin();
  void cancelLogin();
  void setTabItemsEnabled(bool enabled);
  void onAppWillTerminate();
  void showAlert(const QString& title, const QString& message);
  void showConnecting();
  void hideConnecting();
  void offerToResumeUploads();
  // What signing out empties: the upload queue and the album and account stores.
  void clearAccountData();
  // The container of the sign-in or error screen shown now.
  ui::ViewController* shownLoginContainer() const;

  KLSettings& settings_;
  ui::TabBar tabBar_;
  std::unique_ptr<KLWorkflow> workflow_;
  std::shared_ptr<KLXmlParser> xmlParser_;
  std::shared_ptr<KLMivlakSession> session_;
  std::shared_ptr<KLDatabase> database_;
  std::unique_ptr<KLImageStore> imageStore_;
  std::unique_ptr<KLAlbumStore> albumStore_;
  std::unique_ptr<KLAccountStore> accountStore_;
  std::unique_ptr<KLUploadQueue> uploadQueue_;
  std::unique_ptr<KLRememberedCredentials> credentials_;
  QPointer<KLNavigationController> loginNavigationController_;
  QPointer<KLLoginViewController> loginController_;
  QPointer<KLErrorViewController> errorController_;
  QPointer<ui::ViewController> connectingController_;
  bool loginCancelable_ = false;
  bool restartUploadsOnLogin_ = false;
  bool loadedOnce_ = false;
  int selectedTab_ = 0;
  QPointer<ui::AlertView> networkAlert_;
};
