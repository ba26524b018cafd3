// Exchanges that end without a complete response: each fails once, with a kind callers can act on.

#include <curl/curl.h>

#include "Platform/base/RunLoop.h"
#include "tests/net/NetTestSupport.h"

namespace nett {
namespace {

using namespace std::chrono_literals;
using net::HttpRequest;
using net::TransportErrorKind;

using HttpClientFailureTest = NetTest;

TEST_F(HttpClientFailureTest, CertificatesThatDoNotVerifyAreRefused) {
  TestCertificateAuthority stranger("Unknown CA");
  struct Case {
    const char* name;
    PemIdentity identity;
    bool trustExtraBundle;
  } cases[] = {
      {"issued by an authority nobody trusts", stranger.issueServerCertificate({"IP:127.0.0.1"}), true},
      {"issued for another host", authority_.issueServerCertificate({"DNS:other.example"}), true},
      {"trusted authority not in the bundle", authority_.issueServerCertificate({"IP:127.0.0.1"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool served = false;
    TestServer untrusted(c.identity, dir_.path());
    untrusted.http().Get("/", [&](const httplib::Request&, httplib::Response& res) {
      served = true;
      res.set_content("secret", "text/plain");
    });
    untrusted.start();
    std::optional<klt::ScopedEnv> noBundle;
    if (!c.trustExtraBundle) noBundle.emplace("KLMOBILE_CA_BUNDLE", nullptr);

    HttpRequest request;
    request.url = untrusted.url("/");
    Recorder recorder;
    auto exchange = start(request, recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
    ASSERT_TRUE(recorder.error);
    EXPECT_EQ(recorder.error->kind, TransportErrorKind::CertificateNotTrusted) << recorder.error->message;
    EXPECT_EQ(recorder.error->curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_NE(recorder.error->message.find("not trusted"), std::string::npos);
    EXPECT_FALSE(served);
  }
}

TEST_F(HttpClientFailureTest, NothingListeningCannotConnect) {
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(unusedPort()) + "/";
  Recorder recorder;
  auto exchange = start(request, recorder);
  ASSERT_TRUE(runUntilEnded(recorder));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(recorder.error->kind, TransportErrorKind::CannotConnect) << recorder.error->message;
  EXPECT_EQ(recorder.error->curlCode, CURLE_COULDNT_CONNECT);
}

TEST_F(HttpClientFailureTest, ASilentServerTimesOut) {
  Gate& gate = server().gate();
  server().http().Get("/silent", [&gate](const httplib::Request&, httplib::Response& res) {
    gate.waitOpen();  // until the test ends
    res.set_content("late", "text/plain");
  });
  startServer();
  HttpRequest request = get("/silent");
  request.timeout = 300ms;
  Recorder recorder;
  auto exchange = start(request, recorder);
  ASSERT_TRUE(runUntilEnded(recorder));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(recorder.error->kind, TransportErrorKind::TimedOut) << recorder.error->message;
  EXPECT_EQ(recorder.error->curlCode, CURLE_OPERATION_TIMEDOUT);
}

// The timeout is for silence, not for the whole exchange: a slow answer that keeps coming succeeds
// even though it takes longer than the timeout, and one that stalls half way fails.
TEST_F(HttpClientFailureTest, TheTimeoutCountsSilenceNotTheWholeExchange) {
  constexpr int kPieces = 16;
  Gate& gate = server().gate();
  server().http().Get("/trickle", [&gate](const httplib::Request& req, httplib::Response& res) {
    const bool stall = req.has_param("stall");
    res.set_chunked_content_provider("text/plain", [&gate, stall](size_t offset, httplib::DataSink& sink) {
      int piece = static_cast<int>(offset);
      if (piece == kPieces) {
        sink.done();
        return true;
      }
      if (!gate.waitForPass(stall && piece == 3 ? 1 << 30 : piece)) return false;
      return sink.write("x", 1);
    });
  });
  startServer();

  for (bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stalls" : "trickles");
    gate.allowPasses(0);
    HttpRequest request = get(stall ? "/trickle?stall=1" : "/trickle");
    request.timeout = 2000ms;
    Recorder recorder;
    auto exchange = start(request, recorder);
    // The main loop lets one piece through every 150 ms: 2.4 s in all, over the timeout.
    int passes = 0;
    auto pacer = base::Timer::schedule(150ms, true, [&](base::Timer&) { gate.allowPasses(++passes); });
    ASSERT_TRUE(runUntilEnded(recorder));
    pacer->invalidate();
    EXPECT_TRUE(recorder.wellOrdered());
    if (stall) {
      ASSERT_TRUE(recorder.error);
      EXPECT_EQ(recorder.error->kind, TransportErrorKind::TimedOut);
      EXPECT_EQ(recorder.body, "xxx");
    } else {
      ASSERT_TRUE(recorder.finished) << recorder.error->message;
      EXPECT_EQ(recorder.body, std::string(kPieces, 'x'));
      EXPECT_GE(passes, kPieces - 1);
    }
  }
}

TEST_F(HttpClientFailureTest, AConnectionLostMidBodyFailsAfterTheHead) {
  server().http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "image/jpeg", [](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // drops the connection after the first bytes
      return sink.write("0123456789", 10);
    });
  });
  startServer();
  Recorder recorder;
  auto exchange = start(get("/cut"), recorder);
  ASSERT_TRUE(runUntilEnded(recorder));
  EXPECT_TRUE(recorder.wellOrdered());
  ASSERT_TRUE(recorder.head);
  EXPECT_EQ(recorder.head->expectedContentLength, 1000);
  EXPECT_EQ(recorder.body, "0123456789");
  ASSERT_TRUE(recorder.error);
  EXPECT_EQ(recorder.error->kind, TransportErrorKind::ConnectionLost) << recorder.error->message;
}

TEST_F(HttpClientFailureTest, AnAnswerOverTheLimitFails) {
  const std::string big(100000, 'b');
  server().http().Get("/announced", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big, "text/xml");
  });
  server().http().Get("/unannounced", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/xml", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      return sink.write(big.data() + offset, std::min<size_t>(4000, big.size() - offset));
    });
  });
  server().http().Get("/small", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(big.substr(0, 1000), "text/xml");
  });
  startServer();
  for (const char* path : {"/announced", "/unannounced", "/small"}) {
    SCOPED_TRACE(path);
    HttpRequest request = get(path);
    request.maxResponseBodyBytes = 1000;
    Recorder recorder;
    auto exchange = start(request, recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    EXPECT_TRUE(recorder.wellOrdered());
    EXPECT_LE(recorder.body.size(), 1000u);
    if (std::string(path) == "/small") {
      EXPECT_TRUE(recorder.finished);
    } else {
      ASSERT_TRUE(recorder.error);
      EXPECT_EQ(recorder.error->kind, TransportErrorKind::ResponseTooLarge) << recorder.error->message;
    }
  }
}

TEST_F(HttpClientFailureTest, RequestsThatCannotBeSentFailWithoutReachingTheServer) {
  int hits = 0;
  server().http().Get("/", [&](const httplib::Request&, httplib::Response& res) { ++hits; });
  startServer();
  struct Case {
    const char* name;
    HttpRequest request;
  };
  auto withUrl = [](const char* url) {
    HttpRequest request;
    request.url = url;
    return request;
  };
  std::vector<Case> cases;
  cases.push_back({"file URL", withUrl("file:///etc/passwd")});
  cases.push_back({"no scheme", withUrl("127.0.0.1/")});
  cases.push_back({"malformed URL", withUrl("https://[::1/")});
  HttpRequest injected = get("/");
  injected.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
  cases.push_back({"line break in a header", injected});
  HttpRequest badName = get("/");
  badName.headers = {{"Bad Name", "x"}};
  cases.push_back({"space in a header name", badName});
  HttpRequest getWithBody = get("/");
  getWithBody.body = "body";
  cases.push_back({"GET with a body", getWithBody});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    auto exchange = start(c.request, recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
    EXPECT_EQ(recorder.error->kind, TransportErrorKind::BadRequest) << recorder.error->message;
    EXPECT_FALSE(recorder.error->message.empty());
  }
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(net::HttpClient::shared().runningCount(), 0);
}

}  // namespace
}  // namespace nett
