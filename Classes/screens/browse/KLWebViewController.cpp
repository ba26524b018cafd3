#include "Classes/screens/browse/KLWebViewController.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "Platform/base/Localized.h"
#include "Platform/ui/NavigationController.h"

KLWebViewController::KLWebViewController(QString url, QString title, QObject* parent)
    : KLMultiOrientationViewController(QStringLiteral("WebViewController"), parent), url_(std::move(url)) {
  setTitle(title);
  setAllowRotate(false);
}

KLWebViewController* KLWebViewController::forPage(Page page, const KLSettings& settings) {
  bool terms = page == Page::TermsOfUse;
  std::string url = base::formatLocalized(terms ? "TermsOfUseURL" : "PrivacyPolicyURL", settings.apiServer());
  std::string title = base::localized(terms ? "TermsOfUse" : "PrivacyPolicy");
  return new KLWebViewController(QString::fromStdString(url), QString::fromStdString(title));
}

void KLWebViewController::pushPage(ui::ViewController& from, Page page, const KLSettings& settings) {
  if (ui::NavigationController* stack = from.navigationController())
    stack->pushViewController(forPage(page, settings), true);
}

void KLWebViewController::viewDidLoad() { load(); }

void KLWebViewController::load() {
  if (loading_) return;
  setLoadState(true, false);
  // Asked on the next turn of the event loop, so that the address and the indicator are up first.
  QPointer<KLWebViewController> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    QUrl address(self->url_, QUrl::StrictMode);
    bool opened = address.isValid() && !address.scheme().isEmpty() && QDesktopServices::openUrl(address);
    self->setLoadState(false, opened, !opened);
  });
}

void KLWebViewController::setLoadState(bool loading, bool loaded, bool failed) {
  if (loading == loading_ && loaded == loaded_ && failed == failed_) return;
  loading_ = loading;
  loaded_ = loaded;
  failed_ = failed;
  emit loadStateChanged();
}
