// The sign-in sequence: the login statuses, the steps after the ticket, the terms of use, the server
// version, listeners, remembered credentials, cancel and logout.

#include <gtest/gtest.h>

#include "Classes/core/KLKeychainItem.h"
#include "Classes/service/KLMivlakGetAccountTransaction.h"
#include "tests/service/SessionFixture.h"

namespace {

using klt::FakeAnswer;

class MivlakSessionTest : public klt::SessionTest {
 protected:
  // Reads the password saved under user for the session's service name in the fixture's key store.
  // An empty optional means nothing is saved, which the logout test checks.
  std::optional<std::string> storedPassword(const std::string& user) {
    return KLKeychainItem(user, KLMivlakSession::KLMivlakSessionService(), keyStore_).password();
  }
  // Registers a listener and reports how often it was called and whether signed in then.
  struct Listening {
    int calls = 0;
    // Holds isLoggedIn() as it was at the last call, so a listener woken by cancel reads false and
    // one woken by success reads true.
    bool signedIn = false;
  };
  // Builds a listener whose target is the Listening's address and whose action is always
  // "onLoginInfo", so cancelRequestForAccountInfo(&l) finds it. The callback holds l by reference,
  // so l must outlive any delivery.
  KLMivlakSession::Listener listenerFor(Listening& l) {
    return KLMivlakSession::Listener(&l, "onLoginInfo", [&l](KLMivlakSession& s) {
      ++l.calls;
      l.signedIn = s.isLoggedIn();
    });
  }
};

// A field holding the multipart boundary could end that field early and open a new one. The
// session must refuse such a sign-in before any bytes go out, for the password and the username
// alike.
TEST_F(MivlakSessionTest, ASignInWhoseFieldsHoldTheFormBoundaryIsNeverSent) {
  routeSignIn();
  // The password closes its own field with the boundary, then starts a made-up field named admin
  // that holds 1.
  const std::string smuggled = std::string("pw\r\n--") + KLMivlakPostBoundary +
                               "\r\nContent-Disposition: form-data; name=\"admin\"\r\n\r\n1";
  session_->userGaveUsername("demo@example.com", smuggled, std::nullopt, false);
  // The refusal shows up as the user being asked again, while the transport stays empty.
  ASSERT_TRUE(runUntil([&] { return !delegate_.askedStatuses.empty(); }));
  EXPECT_TRUE(transport_.exchanges().empty());
  EXPECT_FALSE(session_->isLoggedIn());
  session_->userGaveUsername(std::string("a") + KLMivlakPostBoundary + "@example.com", "demo1234",
                             std::nullopt, false);
  // A second ask, this time for a username that carries the boundary, takes the count from one to
  // two.
  ASSERT_TRUE(runUntil([&] { return delegate_.askedStatuses.size() == 2; }));
  EXPECT_TRUE(transport_.exchanges().empty());
  // Cancelling ends the pending form, so no sign-in is left waiting at teardown.
  session_->userCanceledLogin();
}

TEST_F(MivlakSessionTest, EveryRefusedSignInAsksTheUserWithItsStatus) {
  // Each case pairs a ticket answer with the status the user must be asked with. A code with a
  // leading space is not matched to its trimmed twin. An ok answer that lacks the ticket or holds
  // empty values counts as refused.
  struct Case {
    const char* name;
    FakeAnswer answer;
    KLMivlakLoginStatus status;
  } cases[] = {
      {"not verified", FakeAnswer::apiError("1017", "Not confirmed", 403), KLMivlakLoginStatus::NotVerified},
      {"not registered", FakeAnswer::apiError("1018", "Not registered", 403),
       KLMivlakLoginStatus::NotRegistered},
      {"wrong password", FakeAnswer::apiError("1001", "Wrong e-mail or password", 401),
       KLMivlakLoginStatus::Refused},
      {"code with spaces", FakeAnswer::apiError(" 1017", "Not confirmed", 403), KLMivlakLoginStatus::Refused},
      {"no network", FakeAnswer::transportFailure(), KLMivlakLoginStatus::NetworkFailed},
      {"an error page", {500, "text/html", "<html>oops</html>", {}, {}}, KLMivlakLoginStatus::Refused},
      {"ok without a ticket", FakeAnswer::ok("<ticket><account_id>42</account_id></ticket>"),
       KLMivlakLoginStatus::Refused},
      {"ok with empty values",
       FakeAnswer::ok("<ticket><account_id></account_id><auth_ticket></auth_ticket>"
                      "<auth_ticket_nonce></auth_ticket_nonce></ticket>"),
       KLMivlakLoginStatus::Refused},
      {"ok with an empty account id",
       FakeAnswer::ok(
           "<ticket><account_id/><auth_ticket>T1</auth_ticket><auth_ticket_nonce>N1</auth_ticket_nonce>"
           "</ticket>"),
       KLMivlakLoginStatus::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the record lets each case check only its own ask.
    delegate_.askedStatuses.clear();
    // Routing again replaces the previous case's answer for the ticket path.
    transport_.route("v1.0/tickets/create.xml", c.answer);
    Listening listening;
    session_->notifyAccountInfoWithTarget(listenerFor(listening));
    session_->userGaveUsername("demo@example.com", "demo1234", std::nullopt, false);
    ASSERT_TRUE(runUntil([&] { return !delegate_.askedStatuses.empty(); }));
    EXPECT_EQ(delegate_.askedStatuses, std::vector<KLMivlakLoginStatus>{c.status});
    EXPECT_FALSE(session_->isLoggedIn());
    // lastLoginError holds a value only after the network failure; refusals by the server leave it
    // empty.
    EXPECT_EQ(session_->lastLoginError().has_value(), c.status == KLMivlakLoginStatus::NetworkFailed);
    EXPECT_EQ(listening.calls, 0) << "listeners wait until the user gives up or succeeds";
    // Cancelling is what releases the waiting listener, with signedIn false.
    session_->userCanceledLogin();
    EXPECT_EQ(listening.calls, 1);
    EXPECT_FALSE(listening.signedIn);
  }
  // A listener was waiting each time: the transport failure was not shown a second time.
  EXPECT_EQ(delegate_.networkFailures, 0);
  // Nine cases with one ticket request each give 9 paths, so no refused sign-in went on to the
  // account or version steps.
  EXPECT_EQ(transport_.paths().size(), 9u) << "nothing after a refused ticket";
  // In the first request's multipart body each field is a name line, a blank line, then the value
  // and CRLF; email must come before password.
  const std::string& body = transport_.exchanges()[0]->request.body;
  EXPECT_NE(body.find("name=\"email\"\r\n\r\ndemo@example.com\r\n"), std::string::npos);
  EXPECT_LT(body.find("name=\"email\""), body.find("name=\"password\"\r\n\r\ndemo1234\r\n"));
}

TEST_F(MivlakSessionTest, ASuccessfulSignInRunsTheSequenceAndRemembersTheUser) {
  // routeSignIn prepares the answers for the whole sequence; its last argument is the server
  // version reported at the end.
  routeSignIn("demo", 1, 1, "2.1.345");
  Listening listening;
  session_->notifyAccountInfoWithTarget(listenerFor(listening));
  session_->notifyAccountInfoWithTarget(listenerFor(listening));  // the same target and action: once
  // The third argument gives a host with a port, and it replaces the default host in the request
  // URL, as the https URL below shows.
  session_->userGaveUsername("demo@example.com", "demo1234", "api2.test:9443", false);
  // Listeners are woken only after all four steps, so waiting for the first call covers the whole
  // sequence.
  ASSERT_TRUE(runUntil([&] { return listening.calls > 0; }));
  EXPECT_EQ(listening.calls, 1);
  EXPECT_TRUE(listening.signedIn);
  // The order is fixed: ticket, then account 42 taken from the ticket's account id, then the terms
  // version, then the server version.
  EXPECT_EQ(transport_.paths(), (std::vector<std::string>{"v1.0/tickets/create.xml", "v1.0/accounts/42.xml",
                                                          "misc/terms_version.xml", "v1.0/version.xml"}));
  EXPECT_EQ(transport_.exchanges()[0]->request.url, "https://api2.test:9443/v1.0/tickets/create.xml");
  EXPECT_EQ(session_->accountID(), "42");
  EXPECT_EQ(session_->ticket(), "T0123456789abcdef");
  EXPECT_EQ(session_->serverVersion(), "2.1.345");
  // The build number is the third dot-separated part: 2.1.345 gives 345.
  EXPECT_EQ(session_->serverBuildNumber(), 345u);
  EXPECT_EQ(session_->tosVersionAccepted(), 1);
  // A successful sign-in never asks the user.
  EXPECT_TRUE(delegate_.askedStatuses.empty());
  // The later calls carried the new ticket.
  const auto& headers = transport_.exchanges()[1]->request.headers;
  // Exchange 1 is the account fetch, and it must carry the ticket from exchange 0 in an
  // X-Auth-Ticket header.
  EXPECT_NE(std::find(headers.begin(), headers.end(), net::HttpHeader{"X-Auth-Ticket", "T0123456789abcdef"}),
            headers.end());
  // Success saves the username as the default and keeps the password in the key store.
  EXPECT_EQ(session_->defaultUsername(), "demo@example.com");
  EXPECT_EQ(storedPassword("demo@example.com"), "demo1234");
  EXPECT_TRUE(session_->hasRememberedCredentials());

  // Signed in: a new listener is called at once.
  Listening late;
  // No runUntil here, so the late listener must be called synchronously, during registration.
  session_->notifyAccountInfoWithTarget(listenerFor(late));
  EXPECT_EQ(late.calls, 1);
}

TEST_F(MivlakSessionTest, TheBuildNumberIsTheThirdPartOfTheServerVersion) {
  for (auto [version, build] : {std::pair{"2.1.345", 345u}, {"2.1", 0u}, {"3.0.12.9", 12u}, {"2.1.x", 0u}}) {
    // Each round routes the sequence again with a new version and signs in again on the same
    // session.
    routeSignIn("demo", 1, 1, version);
    session_->userGaveUsername("demo@example.com", "demo1234", std::nullopt, false);
    // The wait is on the version string rather than isLoggedIn, since after the first round the
    // session is already signed in.
    ASSERT_TRUE(runUntil([&] { return session_->serverVersion() == version; })) << version;
    EXPECT_EQ(session_->serverBuildNumber(), build) << version;
  }
}

TEST_F(MivlakSessionTest, AnAccountWithoutPersonalDomainCannotSignInFromTheForm) {
  // The account answer carries an empty personal domain.
  routeSignIn("", 1, 1);
  session_->userGaveUsername("nodomain@example.com", "demo1234", std::nullopt, false);
  ASSERT_TRUE(runUntil([&] { return !delegate_.askedStatuses.empty(); }));
  // The form path stops with NoPersonalDomain and keeps no ticket.
  EXPECT_EQ(delegate_.askedStatuses, std::vector<KLMivlakLoginStatus>{KLMivlakLoginStatus::NoPersonalDomain});
  EXPECT_FALSE(session_->isLoggedIn());
  EXPECT_FALSE(session_->ticket());

  // With the remembered credentials the same account signs in (only the form checks the domain).
  Listening listening;
  // requestAccountInfoWithTarget starts a sign-in by itself from the remembered credentials, and
  // the domain check of the form does not apply there.
  session_->requestAccountInfoWithTarget(listenerFor(listening));
  ASSERT_TRUE(runUntil([&] { return listening.calls > 0; }));
  EXPECT_TRUE(listening.signedIn);
}

TEST_F(MivlakSessionTest, NewerTermsMustBeAcceptedAndAcceptingUpdatesTheAccount) {
  // The two numbers differ (2 and 3), and the session asks with TermsNotAccepted, so the sign-in
  // stops short.
  routeSignIn("demo", 2, 3);
  session_->userGaveUsername("demo@example.com", "demo1234", std::nullopt, false);
  ASSERT_TRUE(runUntil([&] { return !delegate_.askedStatuses.empty(); }));
  EXPECT_EQ(delegate_.askedStatuses, std::vector<KLMivlakLoginStatus>{KLMivlakLoginStatus::TermsNotAccepted});
  EXPECT_FALSE(session_->isLoggedIn());
  // tosVersionAvailable keeps the server's number even though the sign-in stopped.
  EXPECT_EQ(session_->tosVersionAvailable(), 3);

  // Routed before signing in again, because the update follows right after the new ticket.
  transport_.route("v1.0/accounts/42/update.xml", FakeAnswer::ok("<account/>"));
  routeSignIn("demo", 3, 3);
  Listening listening;
  session_->notifyAccountInfoWithTarget(listenerFor(listening));
  // Passing true as the last argument accepts the terms during this sign-in.
  session_->userGaveUsername("demo@example.com", "demo1234", std::nullopt, true);
  ASSERT_TRUE(runUntil([&] { return listening.calls > 0; }));
  EXPECT_TRUE(listening.signedIn);
  auto paths = transport_.paths();
  ASSERT_GE(paths.size(), 5u);
  // The first attempt left three paths (ticket, account, terms version), so the second starts at
  // index 3: a new ticket, the update, then the account read again.
  EXPECT_EQ(std::vector<std::string>(paths.begin() + 3, paths.begin() + 6),
            (std::vector<std::string>{"v1.0/tickets/create.xml", "v1.0/accounts/42/update.xml",
                                      "v1.0/accounts/42.xml"}));
  // Exchange 4 is the update, which sends email, password and the new terms version as multipart
  // fields.
  const std::string& update = transport_.exchanges()[4]->request.body;
  for (const char* field : {"name=\"email\"\r\n\r\ndemo@example.com\r\n",
                            "name=\"password\"\r\n\r\ndemo1234\r\n", "name=\"tos_version\"\r\n\r\n3\r\n"})
    EXPECT_NE(update.find(field), std::string::npos) << field;
  EXPECT_EQ(session_->tosVersionAccepted(), 3);
}

TEST_F(MivlakSessionTest, CallsMadeWhileSignedOutWaitForSignIn) {
  // Nothing remembered: the user is asked, and giving up fails the waiting call.
  auto account = std::make_shared<KLAccount>("42");
  // With nothing remembered, scheduling while signed out asks the user at once with status None
  // and parks the call as pending instead of sending it.
  auto fetch = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  int calls = 0;
  fetch->setTarget(this, "done", [&](KLMivlakTransaction&) { ++calls; });
  fetch->schedule();
  EXPECT_EQ(delegate_.askedStatuses, std::vector<KLMivlakLoginStatus>{KLMivlakLoginStatus::None});
  EXPECT_EQ(session_->numberOfPendingTransactions(), 1u);
  // Giving up fails the parked call synchronously with KLMivlakErrorDomain code 1, and nothing
  // reaches the transport.
  session_->userCanceledLogin();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fetch->error()->domain, KLMivlakErrorDomain);
  EXPECT_EQ(fetch->error()->code, 1);
  EXPECT_TRUE(transport_.exchanges().empty());

  // Remembered credentials: the call signs in by itself, then runs.
  routeSignIn();
  // A remembered username and password now let the scheduled call sign in without asking, then
  // run.
  session_->rememberUsername("demo@example.com", "demo1234");
  auto again = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  bool fetched = false;
  again->setTarget(this, "done", [&](KLMivlakTransaction& t) { fetched = t.success(); });
  again->schedule();
  ASSERT_TRUE(runUntil([&] { return again->isDone(); }));
  EXPECT_TRUE(fetched);
  // isScheduled stays true even after the call is done.
  EXPECT_TRUE(again->isScheduled());
  // The account fetch came last, after the sign-in steps.
  EXPECT_EQ(transport_.paths().back(), "v1.0/accounts/42.xml");
  // No call is still counted as in flight once it has finished.
  EXPECT_EQ(session_->numberOfTransactionsInFlight(), 0u);
}

TEST_F(MivlakSessionTest, LogoutForgetsTheCredentialsAndFailsQueuedCalls) {
  session_->rememberUsername("demo@example.com", "demo1234");
  // Credentials are remembered before signIn so that logout has something to forget.
  signIn();
  session_->setMaximumTransactionsInFlight(0);  // keeps the call queued
  auto fetch =
      std::make_shared<KLMivlakGetAccountTransaction>(std::make_shared<KLAccount>("42"), session_, parser_);
  int calls = 0;
  fetch->setTarget(this, "done", [&](KLMivlakTransaction&) { ++calls; });
  fetch->schedule();
  // Logout fails the queued call synchronously with code 1 and clears the default username and the
  // stored password.
  session_->logout();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fetch->error()->code, 1);
  EXPECT_FALSE(session_->isLoggedIn());
  EXPECT_FALSE(session_->defaultUsername());
  EXPECT_FALSE(storedPassword("demo@example.com"));
  EXPECT_FALSE(session_->hasRememberedCredentials());
  // Failing or cancelling a finished call again must not reach its target a second time.
  fetch->fail();
  fetch->cancel();
  EXPECT_EQ(calls, 1) << "an outcome is delivered once";
}

TEST_F(MivlakSessionTest, AListenerRemovedDuringTheNotificationIsNotCalled) {
  routeSignIn();
  session_->rememberUsername("demo@example.com", "demo1234");
  Listening second, third;
  int firstCalls = 0;
  // Listeners are called in the order they were added, so the first removes the second before the
  // second's turn.
  session_->notifyAccountInfoWithTarget(
      KLMivlakSession::Listener(&firstCalls, "first", [&](KLMivlakSession& s) {
        ++firstCalls;
        s.cancelRequestForAccountInfo(&second);  // a screen the first one closes
      }));
  session_->notifyAccountInfoWithTarget(listenerFor(second));
  // requestAccountInfoWithTarget registers third and also starts the sign-in from the remembered
  // credentials.
  session_->requestAccountInfoWithTarget(listenerFor(third));
  ASSERT_TRUE(runUntil([&] { return third.calls == 1; }));
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(second.calls, 0);
  EXPECT_TRUE(third.signedIn);
}

TEST_F(MivlakSessionTest, CancellingByTargetAndClearingATarget) {
  signIn();
  session_->setMaximumTransactionsInFlight(0);  // keeps the calls queued
  auto account = std::make_shared<KLAccount>("42");
  int a = 0, b = 0, cleared = 0;
  auto first = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  first->setTarget(&a, "done", [&](KLMivlakTransaction&) { ++a; });
  auto second = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  second->setTarget(&b, "done", [&](KLMivlakTransaction&) { ++b; });
  auto third = std::make_shared<KLMivlakGetAccountTransaction>(account, session_, parser_);
  third->setTarget(&cleared, "done", [&](KLMivlakTransaction&) { ++cleared; });
  first->schedule();
  second->schedule();
  third->schedule();
  // clearTarget keeps the call queued but drops its callback.
  third->clearTarget();
  // Only calls whose target is &a are removed, which leaves second and third pending, hence 2.
  session_->cancelTransactionsForTarget(&a);
  EXPECT_EQ(session_->numberOfPendingTransactions(), 2u);
  // The route is set before the queue resumes, so both remaining calls find an answer.
  transport_.route("v1.0/accounts/42.xml", FakeAnswer::ok("<account><first_name>X</first_name></account>"));
  session_->setMaximumTransactionsInFlight(1);
  // With the limit raised to 1, startNextTransaction sets the queue going again, one call at a
  // time.
  session_->startNextTransaction();
  // Only third is awaited; it was scheduled after second, and b == 1 below shows second finished
  // as well.
  ASSERT_TRUE(runUntil([&] { return third->isDone(); }));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(cleared, 0) << "a cleared target hears nothing";
  EXPECT_EQ(transport_.exchanges().size(), 2u);
}

TEST_F(MivlakSessionTest, AListenerThatCancelsBeforeSignInIsNeverCalled) {
  Listening gone, stays;
  session_->notifyAccountInfoWithTarget(listenerFor(gone));
  session_->notifyAccountInfoWithTarget(listenerFor(stays));
  // Cancelling by target before any sign-in removes gone, while stays keeps waiting.
  session_->cancelRequestForAccountInfo(&gone);
  routeSignIn();
  session_->userGaveUsername("demo@example.com", "demo1234", std::nullopt, false);
  ASSERT_TRUE(runUntil([&] { return stays.calls == 1; }));
  EXPECT_EQ(gone.calls, 0);
}

TEST_F(MivlakSessionTest, TheProgressDelegateHearsTheBytesOfTheAnswer) {
  struct Observer : KLMivlakTransactionProgressDelegate {
    // Each (received, expected total) pair the transaction reports while the answer comes in.
    std::vector<std::pair<int64_t, int64_t>> calls;
    void mivlakTransactionDidReceiveBytes(KLMivlakTransaction&, int64_t received, int64_t of) override {
      calls.emplace_back(received, of);
    }
  } observer;
  signIn();
  const std::string body = "<results status=\"ok\"><account><first_name>X</first_name></account></results>";
  // The Content-Length header gives the expected total.
  transport_.route("v1.0/accounts/42.xml",
                   {200, "text/xml", body, {{"Content-Length", std::to_string(body.size())}}, {}});
  auto fetch =
      std::make_shared<KLMivlakGetAccountTransaction>(std::make_shared<KLAccount>("42"), session_, parser_);
  fetch->setProgressDelegate(&observer);
  fetch->schedule();
  ASSERT_TRUE(runUntil([&] { return fetch->isDone(); }));
  ASSERT_FALSE(observer.calls.empty());
  // The last report must count every byte of the body.
  EXPECT_EQ(observer.calls.back().first, static_cast<int64_t>(body.size()));
}

TEST_F(MivlakSessionTest, LogoutWithACallInFlightDeliversItsOutcomeOnce) {
  session_->rememberUsername("demo@example.com", "demo1234");
  signIn();
  auto fetch =
      std::make_shared<KLMivlakGetAccountTransaction>(std::make_shared<KLAccount>("42"), session_, parser_);
  int calls = 0;
  fetch->setTarget(this, "done", [&](KLMivlakTransaction&) { ++calls; });
  fetch->schedule();
  // Waits until the request is on the wire, so logout finds the call in flight rather than queued.
  ASSERT_TRUE(runUntil([&] { return transport_.exchanges().size() == 1; }));
  session_->logout();
  EXPECT_FALSE(session_->isLoggedIn());
  // The answer to exchange 0 arrives after logout and lets the call finish.
  transport_.answer(0, FakeAnswer::ok("<account><first_name>X</first_name></account>"));
  ASSERT_TRUE(runUntil([&] { return fetch->isDone(); }));
  // Running the pending work flushes anything logout posted, so a second delivery would show up in
  // calls.
  base::RunLoop::main().runPending();
  EXPECT_EQ(calls, 1);
}

TEST_F(MivlakSessionTest, LoginForceUIWithAStoredPassword) {
  routeSignIn();
  session_->rememberUsername("demo@example.com", "demo1234");
  // Not forced: signs in with the stored password without asking (the whole sequence).
  Listening listening;
  session_->notifyAccountInfoWithTarget(listenerFor(listening));
  // Not forced, with a stored password: the sequence runs from the ticket step without asking the
  // user.
  session_->loginForceUI(false, KLMivlakLoginStatus::None);
  ASSERT_TRUE(runUntil([&] { return listening.calls == 1; }));
  EXPECT_TRUE(listening.signedIn);
  EXPECT_TRUE(delegate_.askedStatuses.empty());
  EXPECT_EQ(transport_.paths().front(), "v1.0/tickets/create.xml");
  // Forced: the user is asked, with the status given, although a password is stored.
  size_t requests = transport_.exchanges().size();
  // Forced: the user is asked at once with the given status, Refused here, and nothing is sent,
  // since the exchange count stays the same.
  session_->loginForceUI(true, KLMivlakLoginStatus::Refused);
  EXPECT_EQ(delegate_.askedStatuses, std::vector<KLMivlakLoginStatus>{KLMivlakLoginStatus::Refused});
  EXPECT_EQ(transport_.exchanges().size(), requests);
}

}  // namespace
