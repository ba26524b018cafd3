#pragma once

// A web page, opened in the desktop's browser: when its view loads the screen starts the load (the
// progress container with its activity indicator shows the address), hands the address to the
// browser through Qt (QDesktopServices) on the next turn of the event loop, and then hides the
// container. A failed hand-over raises no alert: a line under the address says that no browser took
// it, and the address stays on screen to be copied or opened again.

#include <QtQml/qqmlregistration.h>

#include <QString>

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLMultiOrientationViewController.h"

class KLWebViewController : public KLMultiOrientationViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(QString url READ url CONSTANT)
  Q_PROPERTY(bool loading READ isLoading NOTIFY loadStateChanged)
  Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadStateChanged)
  Q_PROPERTY(bool failed READ hasFailed NOTIFY loadStateChanged)
 public:
  enum class Page { TermsOfUse, PrivacyPolicy };

  KLWebViewController(QString url, QString title, QObject* parent = nullptr);
  // The service's terms of use or privacy policy: the localized "TermsOfUseURL" or "PrivacyPolicyURL"
  // with the apiServer setting in place of its "%@", titled "TermsOfUse" or "PrivacyPolicy".
  static KLWebViewController* forPage(Page page, const KLSettings& settings);
  // Pushes the page on from's navigation stack (nothing when from is on none).
  static void pushPage(ui::ViewController& from, Page page, const KLSettings& settings);

  QString url() const { return url_; }
  bool isLoading() const { return loading_; }
  // The browser took the address.
  bool isLoaded() const { return loaded_; }
  // The last hand-over ended and no browser took the address.
  bool hasFailed() const { return failed_; }

  // Hands the address to the browser again.
  Q_INVOKABLE void load();

 signals:
  void loadStateChanged();

 protected:
  void viewDidLoad() override;

 private:
  void setLoadState(bool loading, bool loaded, bool failed = false);
  QString url_;
  bool loading_ = false;
  bool loaded_ = false;
  bool failed_ = false;
};
