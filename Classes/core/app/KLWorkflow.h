#pragma once

// A workflow: the chain of screens behind one tab. It owns a navigation stack that fills the root
// screen above the tab bar and hands the long-lived objects to the screens it creates. The root
// controller makes one workflow at a time, pushes it and pops it when the tab changes.

#include <QObject>
#include <QPointer>
#include <memory>

#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/service/KLMivlakSession.h"

class KLXmlParser;
class KLRememberedCredentials;
class KLRootViewController;

struct KLWorkflowContext {
  std::shared_ptr<KLMivlakSession> session;
  std::shared_ptr<KLXmlParser> xmlParser;
};

class KLWorkflow : public QObject {
  Q_OBJECT
 public:
  static constexpr qreal kTabBarHeight = 49;

  explicit KLWorkflow(KLWorkflowContext context);
  ~KLWorkflow() override;

  // Puts the workflow's first screen on the root screen; the base puts nothing.
  virtual void pushWorkflowOntoViewController(KLRootViewController* parent) {}
  // The common placement: the stack (made with first as its root on first use) fills parent's view
  // above the tab bar, below everything else there.
  void pushWorkflowOntoViewController(KLRootViewController* parent, ui::ViewController* first);
  void popWorkflow();
  void reloadViewOntoViewController(KLRootViewController* parent) { pushWorkflowOntoViewController(parent); }
  KLNavigationController* navigationController() const { return navigationController_; }

 protected:
  KLWorkflowContext context_;
  KLRootViewController* parentViewController_ = nullptr;

 private:
  QPointer<KLNavigationController> navigationController_;
};

// The first screen of a tab whose screens are still to come: a plain screen with the tab's title.
class KLPlainWorkflow : public KLWorkflow {
  Q_OBJECT
 public:
  KLPlainWorkflow(KLWorkflowContext context, QString titleKey);
  void pushWorkflowOntoViewController(KLRootViewController* parent) override;

 private:
  QString titleKey_;
};

// Tab 0: editing a photo.
class KLEditImageWorkflow : public KLPlainWorkflow {
  Q_OBJECT
 public:
  explicit KLEditImageWorkflow(KLWorkflowContext context)
      : KLPlainWorkflow(std::move(context), QStringLiteral("Edit")) {}
};

// Tab 1: the account online; made only while signed in.
class KLOnlinePhotosWorkflow : public KLPlainWorkflow {
  Q_OBJECT
 public:
  explicit KLOnlinePhotosWorkflow(KLWorkflowContext context)
      : KLPlainWorkflow(std::move(context), QStringLiteral("Online")) {}
};

// Tab 2: uploading; made only with remembered credentials.
class KLUploadImageWorkflow : public KLPlainWorkflow {
  Q_OBJECT
 public:
  explicit KLUploadImageWorkflow(KLWorkflowContext context)
      : KLPlainWorkflow(std::move(context), QStringLiteral("Upload")) {}
};

// Tab 3: the settings screen.
class KLSettingsWorkflow : public KLWorkflow {
  Q_OBJECT
 public:
  using KLWorkflow::KLWorkflow;
  // Where signing in from the settings screen reports (the root controller's account callback).
  void setLoginInfoListener(KLMivlakSession::Listener listener) { loginInfo_ = std::move(listener); }
  // What signing out empties besides the session and the default destination.
  void setClearOnSignOut(std::function<void()> clear) { clearOnSignOut_ = std::move(clear); }
  void setRememberedCredentials(KLRememberedCredentials* credentials) { credentials_ = credentials; }
  void pushWorkflowOntoViewController(KLRootViewController* parent) override;

 private:
  KLMivlakSession::Listener loginInfo_;
  std::function<void()> clearOnSignOut_;
  KLRememberedCredentials* credentials_ = nullptr;
};
