#include "tests/integration/ServiceFixture.h"

#include "Classes/service/KLMivlakRequest.h"

namespace klt {

ServiceIntegrationTest::ServiceIntegrationTest()
    : server_(dir_.file("server-data")),
      caBundle_("KLMOBILE_CA_BUNDLE", server_.caFile().c_str()),
      noProxy_("NO_PROXY", "127.0.0.1,localhost"),
      preferences_(dir_.file("Preferences.plist")),
      settings_(preferences_),
      keyStore_(dir_.file("keystore")),
      parser_(std::make_shared<KLXmlParser>()) {
  parser_->start();
  session_ = std::make_shared<KLMivlakSession>(server_.address(), parser_, settings_, keyStore_);
  session_->setDelegate(&delegate_);
}

ServiceIntegrationTest::~ServiceIntegrationTest() {
  session_->setDelegate(nullptr);
  session_->logout();
  session_->cancelRequestForAccountInfo(this);
  server_.stop();
}

std::optional<KLMivlakLoginStatus> ServiceIntegrationTest::signInFromForm(const std::string& user,
                                                                          const std::string& password,
                                                                          bool tosAccepted) {
  size_t asked = delegate_.askedStatuses.size();
  bool told = false;
  session_->notifyAccountInfoWithTarget(
      KLMivlakSession::Listener(this, "onLoginInfo", [&](KLMivlakSession&) { told = true; }));
  session_->userGaveUsername(user, password, std::nullopt, tosAccepted);
  EXPECT_TRUE(runUntil([&] { return told || delegate_.askedStatuses.size() > asked; }));
  if (told && session_->isLoggedIn()) return std::nullopt;
  session_->userCanceledLogin();
  if (delegate_.askedStatuses.size() == asked) {
    ADD_FAILURE() << "the session neither signed in nor asked for credentials";
    return KLMivlakLoginStatus::None;
  }
  return delegate_.askedStatuses.back();
}

namespace {
HostedWait& hostedWait() {
  static HostedWait wait;
  return wait;
}
}  // namespace

void setHostedWait(HostedWait wait) { hostedWait() = std::move(wait); }

bool runLoopUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  if (base::RunLoop::main().isHosted() && hostedWait()) return hostedWait()(predicate, timeout);
  return base::RunLoop::main().runUntil(predicate, timeout);
}

void setTermsVersion(const DevServer& server, int version) {
  ScopedEnv caBundle("KLMOBILE_CA_BUNDLE", server.caFile().c_str());
  KLMivlakRequest request("https://" + server.address() + "/admin/terms_version.xml", std::nullopt,
                          std::nullopt);
  request.makeIntoPOST();
  request.appendPOSTField("version", std::to_string(version));
  request.setParameter(server.adminToken(), "X-Admin-Token");
  struct Outcome : KLMivlakRequestDelegate {
    std::optional<int> status;
    std::string body;
    void mivlakRequestDidSucceed(KLMivlakRequest&, const base::Data& data, const std::string&,
                                 const std::optional<std::string>&, int32_t statusCode) override {
      body.assign(data.begin(), data.end());
      status = statusCode;
    }
    void mivlakRequestDidFail(KLMivlakRequest&, const net::TransportError&) override { status = -1; }
  } outcome;
  request.setDelegate(&outcome);
  request.execute();
  ASSERT_TRUE(runLoopUntil([&] { return outcome.status.has_value(); }, std::chrono::seconds(30)));
  ASSERT_EQ(outcome.status, 200) << outcome.body;
}

}  // namespace klt
