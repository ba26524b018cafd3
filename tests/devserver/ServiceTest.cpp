// The service as a whole: TLS with its own CA, versions, the error envelope for requests it cannot
// serve, restarts, the request log and the command line.

#include <curl/curl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "tests/devserver/DevServerFixture.h"

namespace dst {
namespace {

// ca.pem must start as a PEM certificate, and both private keys must be readable and writable by
// their owner only.
TEST_F(DevServerTest, TlsIsTrustedThroughItsOwnCAOnly) {
  start();
  std::string ca = readFile(dataDir() + "/ca.pem");
  EXPECT_EQ(ca.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  for (const char* key : {"/ca-key.pem", "/server-key.pem"}) {
    struct stat info {};
    ASSERT_EQ(::stat((dataDir() + key).c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits of st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << key;
  }

  // Trusted by address and by name (the certificate names both).
  expectOK(client().get(url("/v1.0/version.xml")));
  expectOK(client().get("https://localhost:" + std::to_string(server_->port()) + "/v1.0/version.xml"));

  // The system's store alone does not know the CA.
  HttpsClient untrusting("");
  Response refused = untrusting.get(url("/v1.0/version.xml"));
  EXPECT_EQ(refused.curlCode, CURLE_PEER_FAILED_VERIFICATION);

  // Nor does another devserver's CA.
  klt::TempDir otherDir;
  { ServerProcess other(otherDir.path()); }
  HttpsClient otherCA(otherDir.file("ca.pem"));
  EXPECT_EQ(otherCA.get(url("/v1.0/version.xml")).curlCode, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(DevServerTest, VersionAndTermsVersion) {
  start({"--server-version", "3.0.77", "--terms-version", "5", "--seed", "demo"});
  Response version = client().get(url("/v1.0/version.xml"));
  expectOK(version);
  EXPECT_EQ(xmlValue(version.body, "results/version"), "3.0.77");
  EXPECT_EQ(xmlValue(version.body, "results/latest_version"), "3.0.77");

  Response terms = client().get(url("/misc/terms_version.xml"));
  EXPECT_EQ(terms.status, 200);
  EXPECT_EQ(xmlValue(terms.body, "tos/version"), "5");
  // The terms document's root is tos, not results, so the status attribute path finds nothing.
  EXPECT_EQ(xmlValue(terms.body, "results#status"), std::nullopt);  // its own root
  // The terms document has no versioned path.
  expectError(client().get(url("/v1.0/misc/terms_version.xml")), 404, "100");

  // Seeded accounts accept the terms in force when they are added.
  Ticket demo = signInOK("demo@example.com");
  EXPECT_EQ(xmlValue(client().get(url("/v1.0/accounts/" + demo.accountID + ".xml"), demo.headers()).body,
                     "results/account/tos_version"),
            "5");
}

TEST_F(DevServerTest, RequestsItCannotServeGetTheEnvelope) {
  start();
  expectError(client().get(url("/v1.0/nothing.xml")), 404, "100");
  expectError(client().get(url("/")), 404, "100");
  const std::string emptyBody;
  Response wrongMethod = client().send("PUT", url("/v1.0/version.xml"), {}, &emptyBody);
  expectError(wrongMethod, 405, "101");
  // PUT on the version path gets 405 with code 101, and Allow names GET alone.
  EXPECT_EQ(wrongMethod.headers["allow"], "GET");
  // nullptr sends no body at all, unlike the empty string used for PUT.
  expectError(client().send("DELETE", url("/v1.0/tickets/create.xml"), {}, nullptr), 405, "101");
  expectError(client().get(url("/v1.0/version.xml"), {}, /*withClientID=*/false), 403, "107");
  // withClientID is false here, so the only X-Client-Id sent is the wrong one.
  expectError(client().get(url("/v1.0/version.xml"), {{"X-Client-Id", "someone-else"}}, false), 403, "107");

  // Malformed form bodies: each is refused with "unreadable form", never a crash.
  const std::string b = std::string("--") + kBoundary;
  struct Case {
    const char* what;
    std::string contentType;
    std::string body;
  };
  // The first case has a well-formed body but no boundary in the Content-Type. "field twice" shows
  // a repeated field is refused with 102 rather than one copy being picked.
  const Case forms[] = {
      {"no boundary parameter", "multipart/form-data", formBody({{"email", "x"}})},
      {"body without boundary", std::string("multipart/form-data; boundary=") + kBoundary, "email=x"},
      {"closing boundary missing", std::string("multipart/form-data; boundary=") + kBoundary,
       b + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nx"},
      {"part without name", std::string("multipart/form-data; boundary=") + kBoundary,
       b + "\r\nContent-Disposition: form-data\r\n\r\nx\r\n" + b + "--\r\n"},
      {"part without headers end", std::string("multipart/form-data; boundary=") + kBoundary,
       b + "\r\nContent-Disposition: form-data; name=\"email\"\r\n"},
      {"unclosed quote", std::string("multipart/form-data; boundary=") + kBoundary,
       b + "\r\nContent-Disposition: form-data; name=\"email\r\n\r\nx\r\n" + b + "--\r\n"},
      {"field twice", std::string("multipart/form-data; boundary=") + kBoundary,
       formBody({{"email", "demo@example.com"}, {"email", "demo@example.com"}, {"password", "demo1234"}})},
      {"empty body", std::string("multipart/form-data; boundary=") + kBoundary, ""},
  };
  for (const Case& c : forms) {
    SCOPED_TRACE(c.what);
    expectError(
        client().send("POST", url("/v1.0/tickets/create.xml"), {{"Content-Type", c.contentType}}, &c.body),
        400, "102");
  }
  // The server is still serving.
  signInOK("demo@example.com");
}

// The server is stopped with SIGINT and restarted without --seed, so everything checked afterwards
// comes from the data directory.
TEST_F(DevServerTest, DataAndCertificatesSurviveARestart) {
  start();
  Ticket demo = signInOK("demo@example.com");
  std::string ca = readFile(dataDir() + "/ca.pem");
  std::string serverCertificate = readFile(dataDir() + "/server.pem");
  stopServer(SIGINT);

  start({});  // no seed this time
  EXPECT_EQ(readFile(dataDir() + "/ca.pem"), ca);
  EXPECT_EQ(readFile(dataDir() + "/server.pem"), serverCertificate);
  Response account = client().get(url("/v1.0/accounts/" + demo.accountID + ".xml"), demo.headers());
  expectOK(account);  // the ticket, the account and the CA still hold
  EXPECT_EQ(xmlValue(account.body, "results/account/personal_domain"), "demo");
  // The seeded unverified account keeps its state, so it still gets 403 with code 1017.
  expectError(signIn("unverified@example.com", "demo1234"), 403, "1017");

  // A damaged server certificate is made anew by the same CA, which clients keep trusting.
  stopServer();
  // Overwriting server.pem with text that is not a certificate makes the restarted server issue a
  // new one while ca.pem stays unchanged.
  std::ofstream(dataDir() + "/server.pem") << "not a certificate";
  start({});
  EXPECT_NE(readFile(dataDir() + "/server.pem"), serverCertificate);
  EXPECT_EQ(readFile(dataDir() + "/ca.pem"), ca);
  expectOK(client().get(url("/v1.0/version.xml")));
}

// The sign-ins, a failed sign-in, an account call and a verify link with a token are all made,
// then the server is stopped before requests.log is read.
TEST_F(DevServerTest, RequestLogHasEveryRequestAndNoSecret) {
  start();
  Ticket demo = signInOK("demo@example.com");
  expectError(signIn("demo@example.com", "WrongPassword77"), 401, "1001");
  expectOK(client().get(url("/v1.0/accounts/" + demo.accountID + ".xml"), demo.headers()));
  expectError(client().get(url("/verify_email?token=SecretToken99"), {}, false), 404, "121");
  stopServer();

  const std::string log = readFile(dataDir() + "/requests.log");
  const std::string stderrText = readFile(dataDir() + "/stderr.txt");
  EXPECT_NE(log.find("POST /v1.0/tickets/create.xml 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /v1.0/tickets/create.xml 401 code=1001"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /v1.0/accounts/" + demo.accountID + ".xml 200"), std::string::npos) << log;
  // The token's value appears as ******** in the log while the rest of the request line is kept.
  EXPECT_NE(log.find("GET /verify_email?token=******** 404 code=121"), std::string::npos) << log;
  // Both the request log and the server's stderr are searched for all five secrets, including the
  // ticket and its nonce.
  for (const std::string& text : {log, stderrText}) {
    for (const std::string& secret : {std::string("demo1234"), std::string("WrongPassword77"), demo.ticket,
                                      demo.nonce, std::string("SecretToken99")})
      EXPECT_EQ(text.find(secret), std::string::npos) << "\"" << secret << "\" was logged:\n" << text;
  }
}

// runCommand goes through a shell; 2>&1 puts standard error into errors, and every usage error
// must exit with 2.
TEST(DevServerCommandLine, UsageErrorsExitWith2) {
  klt::TempDir dir;
  const std::string program = KLMOBILE_DEVSERVER_PATH;
  for (const std::string& arguments :
       {std::string("--bogus"), std::string("--port"), std::string("--port 70000"),
        std::string("--seed nothing"), std::string("--terms-version -1")}) {
    SCOPED_TRACE(arguments);
    std::string errors;
    EXPECT_EQ(klt::runCommand(program + " --data '" + dir.path() + "' " + arguments + " 2>&1", &errors), 2);
    // One line that names the tool and where to look for help.
    EXPECT_EQ(errors.rfind("klmobile-devserver: ", 0), 0u) << errors;
    const std::string end = " (klmobile-devserver --help)\n";
    // Checking that the size is greater than the suffix's size keeps compare in range and demands
    // text before the suffix.
    EXPECT_TRUE(errors.size() > end.size() &&
                errors.compare(errors.size() - end.size(), end.size(), end) == 0)
        << errors;
    // Exactly one newline means the whole message is a single line.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  std::string help;
  EXPECT_EQ(klt::runCommand(program + " --help", &help), 0);
  EXPECT_NE(help.find("--seed"), std::string::npos);
}

}  // namespace
}  // namespace dst
