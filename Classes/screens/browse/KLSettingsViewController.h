#pragma once

// The settings tab: the account the app is signed in with and the button to sign in or out, the
// editing-tips switch, the about button, and the engineering panel (JPEG quality, service address,
// network logging), hidden until asked for by a long press on the about button or Ctrl+Shift+E.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Classes/service/KLMivlakSession.h"
#include "Platform/ui/ViewController.h"

class KLRememberedCredentials;
class KLSettings;
namespace ui {
class Window;
}

class KLSettingsViewController : public ui::ViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(double imageQuality READ imageQuality NOTIFY settingsChanged)
  Q_PROPERTY(QString imageQualityText READ imageQualityText NOTIFY settingsChanged)
  Q_PROPERTY(QString apiServer READ apiServer NOTIFY settingsChanged)
  Q_PROPERTY(bool logNetwork READ logNetwork NOTIFY settingsChanged)
  Q_PROPERTY(bool showTips READ showTips NOTIFY settingsChanged)
  Q_PROPERTY(bool engineeringVisible READ engineeringVisible NOTIFY engineeringVisibleChanged)
  Q_PROPERTY(QString accountText READ accountText NOTIFY accountChanged)
  Q_PROPERTY(QString signInButtonTitle READ signInButtonTitle NOTIFY accountChanged)
  Q_PROPERTY(qreal viewOffset READ viewOffset WRITE setViewOffset NOTIFY viewOffsetChanged)
  Q_PROPERTY(
      qreal accountPanelOpacity READ accountPanelOpacity WRITE setAccountPanelOpacity NOTIFY accountChanged)
 public:
  // Clears what signing out empties (the upload queue, the album and account stores).
  using ClearOnSignOut = std::function<void()>;

  KLSettingsViewController(std::shared_ptr<KLMivlakSession> session, KLMivlakSession::Listener rootLoginInfo,
                           KLSettings* settings = nullptr, QObject* parent = nullptr);
  ~KLSettingsViewController() override;
  void setClearOnSignOut(ClearOnSignOut clear) { clearOnSignOut_ = std::move(clear); }
  // Where to read whether credentials are remembered without waiting for the key store (else the
  // session is asked).
  void setRememberedCredentials(KLRememberedCredentials* credentials) { credentials_ = credentials; }

  double imageQuality() const;
  QString imageQualityText() const;
  QString apiServer() const;
  bool logNetwork() const;
  bool showTips() const;
  bool engineeringVisible() const { return engineeringVisible_; }
  QString accountText() const { return accountText_; }
  QString signInButtonTitle() const { return signInButtonTitle_; }
  qreal viewOffset() const { return viewOffset_; }
  void setViewOffset(qreal offset);
  qreal accountPanelOpacity() const { return accountPanelOpacity_; }
  void setAccountPanelOpacity(qreal opacity);

  // Refreshes the account panel from the session.
  void setupSignInUI();

  Q_INVOKABLE void setImageQuality(double quality);
  Q_INVOKABLE void setApiServerText(const QString& text);
  Q_INVOKABLE void apiServerEditingBegan();
  Q_INVOKABLE void apiServerEditingEnded();
  Q_INVOKABLE void setLogNetwork(bool on);
  Q_INVOKABLE void setShowTips(bool on);
  Q_INVOKABLE void aboutTapped();
  Q_INVOKABLE void showEngineeringPanel();
  Q_INVOKABLE void signInOrOutTapped();

 signals:
  void settingsChanged();
  void engineeringVisibleChanged();
  void accountChanged();
  void viewOffsetChanged();

 protected:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  void signOut();
  bool hasRememberedCredentials() const;
  std::shared_ptr<KLMivlakSession> session_;
  KLRememberedCredentials* credentials_ = nullptr;
  KLMivlakSession::Listener rootLoginInfo_;
  KLSettings& settings_;
  ClearOnSignOut clearOnSignOut_;
  bool engineeringVisible_ = false;
  QString accountText_, signInButtonTitle_;
  qreal viewOffset_ = 0;
  qreal accountPanelOpacity_ = 1;
  int shortcut_ = 0;
  QPointer<ui::Window> shortcutWindow_;
};

// The about screen: the application's version.
class KLAboutViewController : public ui::ViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString version READ version CONSTANT)
 public:
  explicit KLAboutViewController(QObject* parent = nullptr);
  QString version() const;
};
