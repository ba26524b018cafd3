// Sign-in tickets and the ticket checks of calls that need one.

#include <regex>

#include "tests/devserver/DevServerFixture.h"

namespace dst {
namespace {

// Each account kind maps to one status and code. A wrong password always gives 401 with code 1001,
// before the account's state is looked at.
TEST_F(DevServerTest, SignInAnswersEachKindOfAccount) {
  start();
  struct Case {
    const char* email;
    const char* password;
    long httpStatus;
    const char* code;  // nullptr: a ticket
  };
  const Case cases[] = {
      {"demo@example.com", "demo1234", 200, nullptr},
      {"DEMO@Example.com", "demo1234", 200, nullptr},  // addresses compare without regard to case
      {"nodomain@example.com", "demo1234", 200, nullptr},
      {"demo@example.com", "Demo1234", 401, "1001"},
      {"demo@example.com", "", 401, "1001"},
      {"nobody@example.com", "demo1234", 401, "1001"},
      {"unverified@example.com", "demo1234", 403, "1017"},
      {"other@example.com", "demo1234", 403, "1018"},
      // A wrong password says nothing about the state of the account.
      {"unverified@example.com", "wrong-password", 401, "1001"},
      {"other@example.com", "wrong-password", 401, "1001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.password);
    Response response = signIn(c.email, c.password);
    // Cases with a code expect the error envelope and skip the ticket checks.
    if (c.code) {
      expectError(response, c.httpStatus, c.code);
      continue;
    }
    expectOK(response);
    // Leaf values are read untrimmed by clients: no white space around them.
    EXPECT_TRUE(std::regex_match(xmlValue(response.body, "results/ticket/account_id").value_or(""),
                                 std::regex("[0-9]+")));
    EXPECT_TRUE(std::regex_match(xmlValue(response.body, "results/ticket/auth_ticket").value_or(""),
                                 std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(std::regex_match(xmlValue(response.body, "results/ticket/auth_ticket_nonce").value_or(""),
                                 std::regex("[0-9a-f]{32}")));
    // The schema version is compared as the exact text "1".
    EXPECT_EQ(xmlValue(response.body, "results/ticket/schema_version"), "1");
  }
}

// Two sign-ins to one account give different tickets and nonces on the same account id.
TEST_F(DevServerTest, EverySignInGetsItsOwnTicket) {
  start();
  Ticket first = signInOK("demo@example.com");
  Ticket second = signInOK("demo@example.com");
  EXPECT_EQ(first.accountID, second.accountID);
  EXPECT_NE(first.ticket, second.ticket);
  EXPECT_NE(first.nonce, second.nonce);
  // Both stay valid.
  expectOK(client().get(url("/v1.0/accounts/" + first.accountID + ".xml"), first.headers()));
  expectOK(client().get(url("/v1.0/accounts/" + second.accountID + ".xml"), second.headers()));
}

// A missing field in a readable form gets 400 with code 103.
TEST_F(DevServerTest, SignInNeedsBothFieldsInAForm) {
  start();
  expectError(client().postForm(url("/v1.0/tickets/create.xml"), {{"email", "demo@example.com"}}), 400,
              "103");
  expectError(client().postForm(url("/v1.0/tickets/create.xml"), {{"password", "demo1234"}}), 400, "103");
  // A form without parts (only the closing boundary) is read, and lacks the fields.
  expectError(client().postForm(url("/v1.0/tickets/create.xml"), {}), 400, "103");
  std::string urlEncoded = "email=demo%40example.com&password=demo1234";
  // A URL-encoded body is not read at all, so it gets code 102 rather than 103.
  expectError(client().send("POST", url("/v1.0/tickets/create.xml"),
                            {{"Content-Type", "application/x-www-form-urlencoded"}}, &urlEncoded),
              400, "102");
  expectError(client().get(url("/v1.0/tickets/create.xml")), 405, "101");
}

// Missing either header gives code 110. An unknown ticket or a nonce from another ticket gives
// 111, another account's valid ticket gives 403 with code 113, and ids that are absent, not
// numeric or have a leading zero give 404 with code 120.
TEST_F(DevServerTest, CallsOnAnAccountCheckTheTicket) {
  start();
  Ticket demo = signInOK("demo@example.com");
  Ticket nodomain = signInOK("nodomain@example.com");
  const std::string account = url("/v1.0/accounts/" + demo.accountID + ".xml");
  struct Case {
    const char* what;
    std::string path;
    Headers headers;
    long httpStatus;
    const char* code;
  };
  const Case cases[] = {
      {"no ticket", account, {}, 401, "110"},
      {"ticket without nonce", account, {{"X-Auth-Ticket", demo.ticket}}, 401, "110"},
      {"nonce without ticket", account, {{"X-Auth-Ticket-Nonce", demo.nonce}}, 401, "110"},
      {"unknown ticket",
       account,
       {{"X-Auth-Ticket", std::string(64, 'a')}, {"X-Auth-Ticket-Nonce", demo.nonce}},
       401,
       "111"},
      {"nonce of another ticket",
       account,
       {{"X-Auth-Ticket", demo.ticket}, {"X-Auth-Ticket-Nonce", nodomain.nonce}},
       401,
       "111"},
      {"another account's ticket", account, nodomain.headers(), 403, "113"},
      {"no such account", url("/v1.0/accounts/999999.xml"), demo.headers(), 404, "120"},
      {"not an account id", url("/v1.0/accounts/abc.xml"), demo.headers(), 404, "120"},
      {"account id with a leading zero", url("/v1.0/accounts/0" + demo.accountID + ".xml"), demo.headers(),
       404, "120"},
      {"update without ticket", url("/v1.0/accounts/" + demo.accountID + "/update.xml"), {}, 401, "110"},
      {"profile without ticket",
       url("/v1.0/accounts/" + demo.accountID + "/profiles/quilcraft.xml"),
       {},
       401,
       "110"},
      {"profile with unknown ticket",
       url("/v1.0/accounts/" + demo.accountID + "/profiles/quilcraft.xml"),
       {{"X-Auth-Ticket", "x"}, {"X-Auth-Ticket-Nonce", "y"}},
       401,
       "111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The update path is a POST, so it goes through postForm with a form; the other paths are
    // plain GETs.
    if (c.path.find("update.xml") != std::string::npos)
      expectError(client().postForm(c.path, {{"tos_version", "1"}}, c.headers), c.httpStatus, c.code);
    else
      expectError(client().get(c.path, c.headers), c.httpStatus, c.code);
  }
  expectOK(client().get(account, demo.headers()));
  // Calls that need no ticket ignore a bad one.
  expectOK(client().get(url("/v1.0/version.xml"), {{"X-Auth-Ticket", "x"}, {"X-Auth-Ticket-Nonce", "y"}}));
}

TEST_F(DevServerTest, ExpiredTicketIsRefused) {
  // A lifetime of 0 makes the ticket expire at once, so its first use gets 401 with code 112.
  start({"--seed", "demo", "--ticket-lifetime", "0"});
  Ticket demo = signInOK("demo@example.com");
  expectError(client().get(url("/v1.0/accounts/" + demo.accountID + ".xml"), demo.headers()), 401, "112");
}

}  // namespace
}  // namespace dst
