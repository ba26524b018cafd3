/*
 * A gtest fixture that runs one devserver per test in a private temporary folder and talks to it
 * over HTTPS. start launches the ServerProcess and an HttpsClient that trusts ca.pem from that
 * folder. url and client need start to have run. signInOK returns a Ticket whose headers()
 * authenticate later requests. TearDown stops the server if the test has not already done so.
 * expectOK and expectError check the XML envelope that every answer uses.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/devserver/DevServerHarness.h"
#include "tests/support/TestSupport.h"

namespace dst {

struct Ticket {
  std::string accountID;
  std::string ticket;
  std::string nonce;
  // These two headers are what every authenticated request in the tests carries.
  Headers headers() const { return {{"X-Auth-Ticket", ticket}, {"X-Auth-Ticket-Nonce", nonce}}; }
};

// A devserver in a fresh data folder, stopped (and checked to exit cleanly) at the end of the test.
class DevServerTest : public ::testing::Test {
 protected:
  // By default the server is seeded with both the demo and test data sets.
  void start(const std::vector<std::string>& arguments = {"--seed", "demo,test"}) {
    server_ = std::make_unique<ServerProcess>(dir_.path(), arguments);
    // The client keeps only the path to ca.pem; curl reads the file on each request.
    client_ = std::make_unique<HttpsClient>(dir_.file("ca.pem"));
  }
  // Stops the server; the data folder stays for a restart.
  void stopServer(int signal = 15) {
    // ASSERT_TRUE returns from this function early if no server is running.
    ASSERT_TRUE(server_);
    EXPECT_EQ(server_->stop(signal), 0) << "the devserver did not exit cleanly";
    // Resetting server_ lets TearDown skip a second stop, and start can launch a new server on the
    // same data folder.
    server_.reset();
  }
  void TearDown() override {
    if (server_) stopServer();
  }

  std::string url(const std::string& path) const { return server_->url(path); }
  HttpsClient& client() { return *client_; }
  const std::string& dataDir() const { return dir_.path(); }

  Response signIn(const std::string& email, const std::string& password) {
    return client().postForm(url("/v1.0/tickets/create.xml"), {{"email", email}, {"password", password}});
  }
  // On failure the status check records an error, and the Ticket comes back with empty fields
  // rather than an exception.
  Ticket signInOK(const std::string& email, const std::string& password = "demo1234") {
    Response response = signIn(email, password);
    EXPECT_EQ(response.status, 200) << response.body;
    return Ticket{xmlValue(response.body, "results/ticket/account_id").value_or(""),
                  xmlValue(response.body, "results/ticket/auth_ticket").value_or(""),
                  xmlValue(response.body, "results/ticket/auth_ticket_nonce").value_or("")};
  }

  klt::TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<HttpsClient> client_;
};

// The error envelope: results status="fail" with code and a description, and the HTTP status.
inline void expectError(const Response& response, long httpStatus, const std::string& code) {
  EXPECT_EQ(response.curlCode, 0);
  EXPECT_EQ(response.status, httpStatus) << response.body;
  // rfind at position 0 is a prefix test, so "text/xml; charset=utf-8" passes as well.
  EXPECT_EQ(response.contentType.rfind("text/xml", 0), 0u) << response.contentType;
  EXPECT_EQ(xmlValue(response.body, "results#status"), "fail") << response.body;
  EXPECT_EQ(xmlValue(response.body, "results/code"), code) << response.body;
  // A missing description counts the same as an empty one and fails the check.
  EXPECT_FALSE(xmlValue(response.body, "results/description").value_or("").empty()) << response.body;
}

inline void expectOK(const Response& response) {
  EXPECT_EQ(response.curlCode, 0);
  EXPECT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(xmlValue(response.body, "results#status"), "ok") << response.body;
}

}  // namespace dst
