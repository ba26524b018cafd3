// klmobile-devserver: a local Mivlak-compatible service over HTTPS, for the client's tests and demos.
//
// Wire: every call of the client API lives under "/v1.0/" except the terms-of-use version
// ("/misc/terms_version.xml"). Answers are XML with the root results, status="ok" and the payload as
// children, or status="fail" with the children code and description; the terms answer has the root tos.
// Form posts are multipart/form-data; parts may come in any order, a field may appear only once.
//
// What this service decides where the client's side leaves it open:
// - Every API call needs the header X-Client-Id with the known client id (107 otherwise). Web pages
//   (/verify_email, /terms_of_use, /privacy_policy) and administration (/admin/...) do not.
// - Failures use real HTTP statuses (400, 401, 403, 404, 405, 409, 413, 500) besides the envelope; the
//   envelope, not the status, carries the meaning. Codes: 100 unknown call, 101 method not allowed,
//   102 unreadable form, 103 missing field, 104 invalid field, 105 request too large, 106 unreadable
//   request, 107 unknown client, 110 no ticket, 111 invalid ticket (unknown, or the nonce does not match),
//   112 expired ticket, 113 ticket of another account, 120 no such account, 121 bad confirmation link,
//   130 administration refused, 500 internal error, 797 e-mail address taken, 798 personal URL name
//   invalid, 799 personal URL name taken, 1001 wrong e-mail or password, 1010 bad signature, 1011 unknown
//   developer id, 1017 account not confirmed, 1018 account not registered for this service.
// - Sign-in checks the password first (1001, without saying whether the address exists and taking as
//   long either way), then confirmation (1017), then registration (1018). A ticket is 32 random bytes
//   and its nonce 16, both hexadecimal; only the ticket's SHA-256 is stored. Tickets last
//   --ticket-lifetime seconds (14 days by default) and survive restarts. Calls on an account need a
//   ticket of that account (113 for another's, 120 for none); the profile call needs any valid ticket.
//   Calls that need no ticket ignore ticket headers.
// - Account creation checks X-Dev-Id, then X-Api-Sig over every text field received (names sorted
//   without regard to case, each followed by its value in lower case, HMAC-SHA1 keyed with the 32-byte
//   secret plus a zero byte, which HMAC's zero padding makes the same as the bare secret; Base64), then
//   the fields: names 1 to 50 characters, e-mail name@domain.tld, password 6 to 128 characters,
//   email_ok "true" or "false", a non-empty origin, a personal URL name of 3 to 20 ASCII letters and
//   digits (798). A taken e-mail address answers 797 before a taken personal URL
//   name (799); both compare without regard to case. The new account accepts the current terms version
//   (the sign-up form has the user agree to them), is not confirmed until the link written to
//   DIR/outbox is opened (GET /verify_email?token=...), and is registered for this service.
// - Names, e-mail addresses and personal URL names are stored and looked up without the white space
//   around them (the client checks them trimmed but sends them as typed); passwords are taken as sent.
// - Account update takes any of email, password and tos_version: a given password must be the current
//   one (1001), a new e-mail address needs it (103) and must be free (797); tos_version must be from 0 to
//   the current terms version (104). The answer, like fetch and creation, is results/account with
//   account_id, email, first_name, last_name, personal_domain (absent when the account has none),
//   email_ok and tos_version.
// - The profile answer leaves out personal_domain, portrait_id, location and tagline when empty.
// - The terms-of-use version is 1 until set with --terms-version N or POST /admin/terms_version.xml
//   (form field version, header X-Admin-Token with the contents of DIR/admin-token); it is kept in DIR.
// - Albums and album groups: a group holds albums (their parent_id), an album holds photos; a group's
//   photos are those of its albums. Read access is "+public" or "+private". Album lists are 25 to a page
//   unless page_size (1 to 100) is given; album and photo pages take page_number and page_size (default
//   100). Ids of albums and photos are decimal numbers like account ids, unique across accounts. Calls on
//   an account's albums and photos need a ticket of that account. Codes: 140 no such album, 141 no such
//   photo, 142 not a JPEG or PNG picture (HTTP 415), 143 byte range outside the file (416).
// - Uploads keep the original file (DIR/originals) only when it decodes completely as JPEG or PNG. Renditions
//   (renditions/SIZE.jpg, SIZE from 16 to 2048) are scaled so that the longer side is SIZE, made on first
//   request and kept in DIR/renditions; their Last-Modified is the photo's upload time, an
//   If-Modified-Since not older than it answers 304, and a single Range "bytes=A-B", "A-" or "-N" answers
//   206. Other answers ignore Range.
// - An upload with an Idempotency-Key header is stored once per key and account: the key is kept in
//   service.db (table upload_keys) with the photo it created, and the same key sent again answers that
//   photo without storing anything (see handlers/AssetHandlers.cpp).
// - Share messages (messages/TEMPLATE/create.xml) go to DIR/outbox, one file per message with every form
//   field in the order sent and the message body, as sent, after the empty line.
// - Faults (--latency, --error-rate, --drop-rate, --truncate-rate, --fault-seed) apply to every request:
//   an error is the envelope 500, a drop closes the connection after the headers, a truncation after half
//   the body. They spoil the answer after the call did its work (an upload is stored), as a lost answer
//   does. One seeded draw per request decides, so a sequence of requests meets the same faults on every
//   run.
// - Passwords are stored as PBKDF2-HMAC-SHA256 (100,000 iterations, 16-byte salt).
//
// Data folder: service.db (SQLite), ca.pem and ca-key.pem, server.pem and server-key.pem, admin-token,
// requests.log (also echoed on standard error), outbox/,
// originals/ and renditions/.

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "Platform/base/Files.h"
#include "Platform/base/Paths.h"
#include "tools/devserver/Certificates.h"
#include "tools/devserver/HttpsServer.h"
#include "tools/devserver/Options.h"
#include "tools/devserver/RequestLog.h"
#include "tools/devserver/Router.h"
#include "tools/devserver/Seeds.h"
#include "tools/devserver/Service.h"
#include "tools/devserver/handlers/Routes.h"

namespace {

int failStart(const std::string& sentence) {
  std::fprintf(stderr, "klmobile-devserver: %s\n", sentence.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace devserver;
  Options options;
  base::ArgsParser parser("klmobile-devserver");
  declareOptions(parser, options);
  auto outcome = parser.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (outcome && *outcome == base::ArgsParser::Outcome::HelpRequested) {
    std::fputs(parser.helpText().c_str(), stdout);
    return 0;
  }
  base::ErrorOr<void> ready = outcome ? completeOptions(options) : outcome.releaseError();
  if (!ready) {
    std::fprintf(stderr, "%s\n", parser.usageErrorLine(ready.error().message()).c_str());
    return 2;
  }

  // Signals are taken by sigwait on this thread only; the server's threads inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGUSR1);  // sent by the serving thread when serving fails
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!base::files::createDirectories(options.dataDir))
    return failStart("cannot create the data folder " + options.dataDir + ".");

  std::optional<Service> service;
  std::optional<ServerIdentity> identity;
  std::optional<RequestLog> log;
  try {
    service.emplace(options);
    if (options.termsVersion) service->settings.setTermsVersion(*options.termsVersion);
    applySeeds(*service, options.seeds);
    identity.emplace(loadOrCreateIdentity(options.dataDir));
    log.emplace(base::paths::join(options.dataDir, "requests.log"));
  } catch (const std::exception& error) {
    return failStart(std::string(error.what()) + ".");
  }

  Router router;
  addAllRoutes(router, *service);
  HttpsServer server(*identity, router, *log, service->faults);
  int port = server.bind(options.host, options.port);
  const int bindError = errno;
  if (port < 0) {
    const std::string address = options.host + ":" + std::to_string(options.port);
    if (bindError == EADDRINUSE)
      return failStart("cannot listen on " + address + ": another program listens on it.");
    if (bindError != 0)
      return failStart("cannot listen on " + address + ": " + std::strerror(bindError) + ".");
    return failStart("cannot listen on " + address + ".");
  }
  std::printf("listening on https://%s:%d\n", options.host.c_str(), port);
  std::fflush(stdout);

  std::promise<bool> servingResult;
  std::future<bool> served = servingResult.get_future();
  std::thread serving([&] {
    servingResult.set_value(server.run());
    kill(getpid(), SIGUSR1);
  });
  int received = 0;
  sigwait(&stopSignals, &received);
  server.stop();
  if (received == SIGUSR1) {
    serving.join();
    return served.get() ? 0 : failStart("serving failed.");
  }
  // The library lets idle keep-alive connections run out their timeout before run() returns. Requests
  // still being handled are finished; then, with every change committed to the database and every log
  // line written, the process ends without waiting for idle clients.
  if (served.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    server.waitUntilIdle(std::chrono::seconds(30));
    std::fflush(nullptr);
    std::_Exit(0);
  }
  serving.join();
  return 0;
}
