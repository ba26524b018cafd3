// How a transaction turns every kind of answer into its outcome: classification of the response, the
// error envelope, failures, cancellation, and the account, profile and version calls reading their
// answers.

#include <gtest/gtest.h>

#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "Classes/service/KLMivlakGetProfileTransaction.h"
#include "Classes/service/KLMivlakGetTOSVersionTransaction.h"
#include "Classes/service/KLMivlakGetVersionTransaction.h"
#include "tests/service/SessionFixture.h"

namespace {

using klt::FakeAnswer;

// A minimal transaction for checking how answers are classified. Its request goes to probe.xml,
// which is served at v1.0/probe.xml. processResponse only logs "process", so events shows whether
// an answer was handed over and whether that came before the target.
class ProbeTransaction : public KLMivlakTransaction {
 public:
  using KLMivlakTransaction::KLMivlakTransaction;
  std::unique_ptr<KLMivlakRequest> createRequest() override {
    return KLMivlakRequest::withPartialURL("probe.xml", *session());
  }
  void processResponse(const KLMivlakResponse&) override { events.push_back("process"); }
  std::vector<std::string> events;
};

class MivlakTransactionTest : public klt::SessionTest {
 protected:
  // Runs a probe against answer and waits for its outcome.
  std::shared_ptr<ProbeTransaction> run(const FakeAnswer& answer) {
    // Routing first means the answer is ready when execute sends the request.
    transport_.route("v1.0/probe.xml", answer);
    auto probe = std::make_shared<ProbeTransaction>(session_, parser_);
    // The callback captures a raw pointer, not the shared_ptr, so the probe does not own itself
    // through its own target.
    probe->setTarget(this, "done",
                     [p = probe.get()](KLMivlakTransaction&) { p->events.push_back("target"); });
    probe->execute();
    // Done alone is not enough: the target must also have fired, as the last event.
    EXPECT_TRUE(runUntil(
        [&] { return probe->isDone() && !probe->events.empty() && probe->events.back() == "target"; }));
    return probe;
  }
};

TEST_F(MivlakTransactionTest, ClassifiesEveryKindOfAnswer) {
  // A body of non-text bytes served as an image; it is compared back byte for byte.
  const std::string jpeg = "\xFF\xD8\xFF\xE0 not really a picture";
  // For each answer: whether it succeeds, the code and description read from an error envelope,
  // the status code the response keeps, and whether image bytes are kept.
  struct Case {
    const char* name;
    FakeAnswer answer;
    bool success;
    std::optional<std::string> apiError;
    std::optional<std::string> description;
    int statusCode;
    bool image;
  } cases[] = {
      {"ok", FakeAnswer::ok("<x/>"), true, {}, {}, 0, false},
      {"envelope on an error status", FakeAnswer::apiError("111", "Invalid ticket", 401), false, "111",
       "Invalid ticket", 0, false},
      {"envelope with an ok status code", FakeAnswer::apiError(" 1017 ", "Not confirmed", 200), false,
       " 1017 ", "Not confirmed", 0, false},
      {"status other than ok",
       {200, "text/xml", "<results status=\"OK\"/>", {}, {}},
       false,
       {},
       {},
       0,
       false},
      {"html error page",
       {500, "text/html", "<html><body>Internal error</body></html>", {}, {}},
       false,
       {},
       {},
       0,
       false},
      {"plain text", {502, "text/plain", "Bad gateway", {}, {}}, false, {}, {}, 0, false},
      {"truncated xml",
       {200, "text/xml", "<results status=\"ok\"><album id=\"1\"", {}, {}},
       false,
       {},
       {},
       0,
       false},
      {"empty body", {200, "text/xml", "", {}, {}}, false, {}, {}, 0, false},
      {"not modified", {304, "", "", {}, {}}, false, {}, {}, 304, false},
      {"picture",
       {200, "image/jpeg", jpeg, {{"Last-Modified", "Sat, 12 Dec 2026 12:43:02 GMT"}}, {}},
       true,
       {},
       {},
       0,
       true},
      // A placeholder picture sent with an error status is no answer to the call.
      {"picture on an error status", {404, "image/jpeg", jpeg, {}, {}}, false, {}, {}, 404, false},
      {"picture on a partial status", {206, "image/jpeg", jpeg, {}, {}}, true, {}, {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = run(c.answer);
    // Every answer here, good or bad, is processed before its target hears of it.
    EXPECT_EQ(probe->events, (std::vector<std::string>{"process", "target"}));
    // None of these counts as a transport error, not even the 500 and 502 pages, so error() stays
    // empty.
    EXPECT_FALSE(probe->error());
    ASSERT_TRUE(probe->response());
    EXPECT_EQ(probe->success(), c.success);
    // The code is kept as sent, so " 1017 " keeps both spaces. The delegate's message joins code
    // and description with one more space, which gives " 1017  Not confirmed".
    EXPECT_EQ(probe->apiError(), c.apiError);
    EXPECT_EQ(probe->apiErrorDescription(), c.description);
    // The expected status code is 0 in every case except the not-modified answer and the picture
    // on 404.
    EXPECT_EQ(probe->response()->statusCode(), c.statusCode);
    // Image bytes are kept for a 200 or 206 image, but not for the same bytes on 404.
    EXPECT_EQ(probe->response()->imageData().has_value(), c.image);
    if (c.image) {
      EXPECT_EQ(std::string(probe->response()->imageData()->begin(), probe->response()->imageData()->end()),
                jpeg);
      // Last-Modified is read from the header when present; the 206 case has no header and expects
      // an empty optional.
      EXPECT_EQ(probe->response()->lastModified(),
                c.answer.headers.empty() ? std::nullopt
                                         : std::optional<std::string>("Sat, 12 Dec 2026 12:43:02 GMT"));
    }
  }
  // Only the two envelopes reached the user, each once.
  EXPECT_EQ(delegate_.apiErrors, (std::vector<std::string>{"111 Invalid ticket", " 1017  Not confirmed"}));
  // No case counts as a network failure.
  EXPECT_EQ(delegate_.networkFailures, 0);
}

TEST_F(MivlakTransactionTest, AnEnvelopeWithoutDescriptionIsNotShown) {
  // A fail envelope with a code and no description: the code is read, but nothing is shown to the
  // user.
  auto probe = run({400, "text/xml", "<results status=\"fail\"><code>104</code></results>", {}, {}});
  EXPECT_EQ(probe->apiError(), "104");
  EXPECT_TRUE(delegate_.apiErrors.empty());
}

TEST_F(MivlakTransactionTest, ATransportFailureReachesTheTargetOnceThenTheUser) {
  // The transport reports an untrusted certificate, and that kind passes into the error unchanged.
  auto probe = run(FakeAnswer::transportFailure(net::TransportErrorKind::CertificateNotTrusted));
  EXPECT_EQ(probe->events, std::vector<std::string>{"target"});  // no answer to process
  ASSERT_TRUE(probe->error());
  EXPECT_EQ(probe->error()->domain, KLMivlakNetworkErrorDomain);
  EXPECT_EQ(probe->error()->transportKind, net::TransportErrorKind::CertificateNotTrusted);
  EXPECT_FALSE(probe->success());
  // The user is told once, through the delegate's network failure count.
  EXPECT_EQ(delegate_.networkFailures, 1);
}

TEST_F(MivlakTransactionTest, ARedirectIsATransportFailureThatSaysSo) {
  // Each redirect status becomes a BadResponse transport error whose description names it, for
  // example redirect (HTTP 307).
  for (int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    // Reset for each status, so every round must report exactly one failure.
    delegate_.networkFailures = 0;
    auto probe =
        run({status, "text/html", "<html>moved</html>", {{"Location", "https://elsewhere.test/"}}, {}});
    EXPECT_EQ(probe->events, std::vector<std::string>{"target"});
    ASSERT_TRUE(probe->error());
    EXPECT_EQ(probe->error()->domain, KLMivlakNetworkErrorDomain);
    EXPECT_EQ(probe->error()->transportKind, net::TransportErrorKind::BadResponse);
    EXPECT_NE(probe->error()->description.find("redirect (HTTP " + std::to_string(status) + ")"),
              std::string::npos)
        << probe->error()->description;
    EXPECT_FALSE(probe->success());
    EXPECT_EQ(delegate_.networkFailures, 1);
  }
  // Four statuses gave four exchanges, so no Location was requested.
  EXPECT_EQ(transport_.exchanges().size(), 4u) << "never followed";
}

TEST_F(MivlakTransactionTest, CancelStopsTheCallWhileWaitingForTheNetworkOrTheParser) {
  // Waiting for the network.
  auto waiting = std::make_shared<ProbeTransaction>(session_, parser_);
  // The weak pointer shows whether the call is destroyed once the test drops its own reference.
  std::weak_ptr<ProbeTransaction> gone = waiting;
  waiting->setTarget(this, "done",
                     [p = waiting.get()](KLMivlakTransaction&) { p->events.push_back("target"); });
  waiting->execute();
  // Cancelling before any answer marks exchange 0 as cancelled on the transport.
  waiting->cancel();
  EXPECT_TRUE(transport_.exchanges()[0]->cancelled);
  waiting.reset();
  EXPECT_TRUE(gone.expired()) << "a cancelled call no longer keeps itself alive";

  // Answered, and its bytes handed to the parser: cancelled before the tree comes back.
  auto parsing = std::make_shared<ProbeTransaction>(session_, parser_);
  bool called = false;
  parsing->setTarget(this, "done", [&](KLMivlakTransaction&) { called = true; });
  parsing->execute();
  // The second probe is exchange 1, and answering it hands its bytes to the parser.
  transport_.answer(1, FakeAnswer::ok("<x/>"));
  ASSERT_TRUE(runUntil([&] { return transport_.ended(); }));
  // The cancel comes after the transport ended but before the parser returns the tree.
  parsing->cancel();
  // The parser works in order: once a later job is back, the cancelled one would have been too.
  bool later = false;
  // The parser returns jobs in order, so once this later job is back the cancelled job's tree has
  // come back too.
  parser_->scheduleParseOfData(base::Data{'<', 'a', '/', '>'}, &later,
                               [&](KLXmlParser::Tree) { later = true; });
  ASSERT_TRUE(runUntil([&] { return later; }));
  // The cancelled call neither reached its target nor kept a response.
  EXPECT_FALSE(called);
  EXPECT_FALSE(parsing->response());
}

TEST_F(MivlakTransactionTest, ACallWithoutARequestFailsFromTheRunLoop) {
  auto account = std::make_shared<KLAccount>();  // no account id: nothing to fetch
  auto fetch = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  int calls = 0;
  fetch->setTarget(this, "done", [&](KLMivlakTransaction&) { ++calls; });
  // With no request, execute does not call the target synchronously; the failure arrives from the
  // run loop, with KLMivlakErrorDomain code 1.
  fetch->execute();
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fetch->error()->domain, KLMivlakErrorDomain);
  EXPECT_EQ(fetch->error()->code, 1);
  EXPECT_TRUE(transport_.exchanges().empty());
}

TEST_F(MivlakTransactionTest, AccountCallsFillTheSharedAccountAndEmptyItOnErrors) {
  signIn();
  auto account = std::make_shared<KLAccount>("42");
  // Every fetch shares one account object, so whatever one answer leaves is seen by the next.
  auto runFetch = [&](const FakeAnswer& answer) {
    transport_.route("v1.0/accounts/42.xml", answer);
    auto fetch = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
    bool done = false;
    fetch->setTarget(this, "done", [&](KLMivlakTransaction&) { done = true; });
    fetch->execute();
    EXPECT_TRUE(runUntil([&] { return done; }));
    // The URL is the default host plus the account path built from the id.
    EXPECT_EQ(fetch->request()->urlRequest().url, "https://api.test/v1.0/accounts/42.xml");
    return fetch->success();
  };
  // Values are trimmed: the domain wrapped in newlines and spaces reads as demo, and " 7" reads as
  // 7.
  EXPECT_TRUE(runFetch(
      FakeAnswer::ok("<account><personal_domain>\n  demo  \n</personal_domain><first_name>Demo</first_name>"
                     "<last_name>Example</last_name><tos_version> 7</tos_version></account>")));
  EXPECT_EQ(account->personalDomain, "demo");
  EXPECT_EQ(account->firstName, "Demo");
  EXPECT_EQ(account->lastName, "Example");
  EXPECT_EQ(account->tosVersion, 7);

  EXPECT_FALSE(runFetch(FakeAnswer::transportFailure()));
  EXPECT_EQ(account->personalDomain, "demo") << "a transport failure leaves the account as it was";

  // An API error empties the shared account: strings become empty optionals and tosVersion drops
  // to 0.
  EXPECT_FALSE(runFetch(FakeAnswer::apiError("113", "Another account's ticket")));
  EXPECT_EQ(account->personalDomain, std::nullopt);
  EXPECT_EQ(account->firstName, std::nullopt);
  EXPECT_EQ(account->tosVersion, 0);

  transport_.route(
      "v1.0/accounts/42/profiles/quilcraft.xml",
      FakeAnswer::ok("<account><personal_domain>demo</personal_domain><portrait_id>9</portrait_id>"
                     "<location>Lisbon</location></account>"));
  // tagline is set by hand so the test can see the profile call clear a field its answer does not
  // carry.
  account->tagline = "old";
  auto profile = std::make_shared<KLMivlakGetProfileTransaction>(account, session_, parser_);
  profile->execute();
  ASSERT_TRUE(runUntil([&] { return profile->isDone(); }));
  // portrait_id is read into portraitAssetID.
  EXPECT_EQ(account->portraitAssetID, "9");
  EXPECT_EQ(account->location, "Lisbon");
  EXPECT_EQ(account->tagline, std::nullopt);
}

TEST_F(MivlakTransactionTest, VersionCallsReadTheirAnswers) {
  // The terms answer has tos as its root, with no results envelope around it.
  transport_.route("misc/terms_version.xml", {200, "text/xml", "<tos><version>4</version></tos>", {}, {}});
  transport_.route("v1.0/version.xml",
                   FakeAnswer::ok("<version>2.4.1187</version><latest_version>2.5</latest_version>"));
  auto terms = std::make_shared<KLMivlakGetTOSVersionTransaction>(session_, parser_);
  auto version = std::make_shared<KLMivlakGetVersionTransaction>(session_, parser_);
  terms->execute();
  version->execute();
  ASSERT_TRUE(runUntil([&] { return terms->isDone() && version->isDone(); }));
  EXPECT_EQ(terms->request()->urlRequest().url, "https://api.test/misc/terms_version.xml");
  // The version is read even though the call does not count as a success.
  EXPECT_EQ(terms->tosVersion(), 4);
  EXPECT_FALSE(terms->success()) << "its root is tos, not results";
  // version and latest_version are both kept as strings.
  EXPECT_EQ(version->version(), "2.4.1187");
  EXPECT_EQ(version->latestVersion(), "2.5");
}

}  // namespace
