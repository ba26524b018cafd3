// The web screen: the terms of use and the privacy policy go to the desktop's browser (recorded here
// by a handler of the test's own), with the address and the activity indicator shown while they are
// handed over; a failed hand-over says so on the screen (no alert); the local service serves both pages.

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <memory>

#include "Classes/core/KLSettings.h"
#include "Classes/screens/browse/KLJoinViewController.h"
#include "Classes/screens/browse/KLLoginViewController.h"
#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/screens/browse/KLWebViewController.h"
#include "Classes/service/KLMivlakRequest.h"
#include "Platform/base/Localized.h"
#include "tests/integration/ServiceFixture.h"
#include "tests/screens/LoginScreenFixture.h"

// Stands in for the desktop's browser: takes every https address QDesktopServices is asked to open.
class BrowserStandIn : public QObject {
  Q_OBJECT
 public:
  BrowserStandIn() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
  ~BrowserStandIn() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

struct Fetched {
  int status = 0;
  std::string mimeType, body;
};

// GET of a web page of the service, the way a browser would (no client id).
Fetched fetch(const std::string& url) {
  KLMivlakRequest request(url, std::nullopt, std::nullopt);
  struct Outcome : KLMivlakRequestDelegate {
    Fetched fetched;
    bool done = false;
    void mivlakRequestDidSucceed(KLMivlakRequest&, const base::Data& data, const std::string& mimeType,
                                 const std::optional<std::string>&, int32_t statusCode) override {
      fetched = {statusCode, mimeType, std::string(data.begin(), data.end())};
      done = true;
    }
    void mivlakRequestDidFail(KLMivlakRequest&, const net::TransportError&) override {
      fetched.status = -1;
      done = true;
    }
  } outcome;
  request.setDelegate(&outcome);
  request.execute();
  // The window hosts the run loop: wait in Qt's loop, never in a nested one.
  EXPECT_TRUE(klt::waitFor([&] { return outcome.done; }, std::chrono::seconds(30)));
  return outcome.fetched;
}

class WebPages : public klt::ServiceIntegrationTest, public KLLoginViewControllerDelegate {
 protected:
  WebPages() { settings_.setApiServer(server_.address()); }
  void loginViewControllerDidFinish(KLLoginViewController&, const std::string&, const std::string&,
                                    const std::string&, bool) override {}

  KLLoginViewController& showLogin() {
    auto* login = new KLLoginViewController();
    login->setSession(session_);
    login->setDelegate(this);
    stack_ = std::make_unique<KLNavigationController>(login);
    screen_.setRoot(stack_.get());
    return *login;
  }

  BrowserStandIn browser_;
  klt::ScreenWindow screen_;
  std::unique_ptr<KLNavigationController> stack_;
};

TEST_F(WebPages, TermsBoxLinksOpenTheServicePagesInTheBrowser) {
  KLLoginViewController& login = showLogin();
  login.setTOSVisible(true);
  screen_.settle();

  struct Case {
    const char* link;
    const char* title;
    std::string path;
    const char* heading;
  };
  for (const Case& c :
       {Case{"termsOfUseLink", "TermsOfUse", "/terms_of_use", "<h1>Terms of Use</h1>"},
        Case{"privacyPolicyLink", "PrivacyPolicy", "/privacy_policy", "<h1>Privacy Policy</h1>"}}) {
    SCOPED_TRACE(c.link);
    browser_.opened.clear();
    std::string url = "https://" + server_.address() + c.path;
    screen_.tapItem(c.link);
    auto* web = qobject_cast<KLWebViewController*>(stack_->topViewController());
    ASSERT_NE(web, nullptr) << "a web screen is pushed";
    EXPECT_EQ(web->title(), QString::fromStdString(base::localized(c.title)));
    EXPECT_EQ(web->url().toStdString(), url);
    ASSERT_TRUE(klt::waitFor([&] { return web->isLoaded(); }));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(browser_.opened, QList<QUrl>{QUrl(QString::fromStdString(url))}) << "handed over once";
    EXPECT_EQ(screen_.item("webActivityIndicator"), nullptr);
    EXPECT_EQ(screen_.textOf("webAddress").toStdString(), url);
    screen_.screenshot(std::string("web-") + c.title);

    Fetched page = fetch(url);
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.mimeType, "text/html");
    EXPECT_NE(page.body.find(c.heading), std::string::npos) << page.body;

    stack_->popViewControllerAnimated(false);
    screen_.settle();
  }
  EXPECT_TRUE(login.tosVisible()) << "the sign-in screen is as it was";
}

TEST_F(WebPages, SignUpLinksOpenTheSamePages) {
  showLogin();
  screen_.tapItem("joinButton");
  ASSERT_NE(screen_.waitForItem("termsOfServiceButton"), nullptr);
  screen_.tapItem("termsOfServiceButton");
  ASSERT_TRUE(klt::waitFor([&] { return browser_.opened.size() == 1; }));
  screen_.settle();
  EXPECT_EQ(browser_.opened[0].path(), "/terms_of_use");
  screen_.tapItem("backButton");
  screen_.tapItem("privacyPolicyButton");
  ASSERT_TRUE(klt::waitFor([&] { return browser_.opened.size() == 2; }));
  EXPECT_EQ(browser_.opened[1].toString().toStdString(), "https://" + server_.address() + "/privacy_policy");
  screen_.tapItem("backButton");
  screen_.tapItem("leftBarButton");
  EXPECT_TRUE(screen_.waitUntilGone("termsOfServiceButton"));
}

TEST(WebScreen, ShowsTheIndicatorWhileHandingOverAndSaysSoOnTheScreenWhenItFails) {
  klt::ScreenWindow screen;
  BrowserStandIn browser;
  auto* web = new KLWebViewController("https://photos.example.net/terms_of_use", "Terms");
  KLNavigationController stack(web);
  screen.setRoot(&stack);  // loads the view, which starts the hand-over
  EXPECT_TRUE(web->isLoading());
  EXPECT_NE(screen.item("webActivityIndicator"), nullptr);
  EXPECT_EQ(screen.textOf("webAddress"), "https://photos.example.net/terms_of_use");
  ASSERT_TRUE(klt::waitFor([&] { return web->isLoaded(); }));
  EXPECT_EQ(browser.opened.size(), 1);
  EXPECT_EQ(screen.item("webFailed"), nullptr);

  // Open again hands it over once more.
  screen.tapItem("webOpenAgain");
  ASSERT_TRUE(klt::waitFor([&] { return browser.opened.size() == 2; }));

  auto* broken = new KLWebViewController("no address at all", "Terms");
  stack.pushViewController(broken, false);
  screen.settle();
  ASSERT_TRUE(klt::waitFor([&] { return !broken->isLoading(); }));
  EXPECT_FALSE(broken->isLoaded());
  EXPECT_EQ(browser.opened.size(), 2) << "nothing handed over";
  EXPECT_EQ(klt::ScreenWindow::alert(), nullptr) << "a failed load raises no alert";
  EXPECT_EQ(screen.item("webOpened"), nullptr);
  EXPECT_TRUE(broken->hasFailed());
  EXPECT_EQ(screen.textOf("webFailed"), QString::fromStdString(base::localized("BrowserFailed")))
      << "the screen says no browser took it";
  EXPECT_NE(screen.item("webOpenAgain"), nullptr);
  screen.screenshot("web-failed");
}

}  // namespace

#include "WebViewControllerTest.moc"
