// The wire format of requests: URL forms, the headers of every request, form posts byte for byte,
// the account-creation signature against an independent computation, and the network log.

#include <gtest/gtest.h>

#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakCreateAccountTransaction.h"
#include "Classes/service/KLMivlakRequest.h"
#include "Classes/service/KLMivlakSignature.h"
#include "Classes/service/KLMivlakUpdateAccountTransaction.h"
#include "Classes/service/KLNetworkLog.h"
#include "Platform/base/Files.h"
#include "tests/service/SessionFixture.h"

namespace {

using klt::FakeAnswer;

// session_, transport_, parser_, settings_, signIn() and runUntil() used below come from
// klt::SessionTest.
class MivlakRequestTest : public klt::SessionTest {};

// Drops only trailing CR and LF, as left at the end of command output.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// withObjectName builds v1.0/object/action.ext and withPartialURL prepends v1.0/, while
// withVersionedURL and withURLString append the string as given. Each of them makes a GET.
TEST_F(MivlakRequestTest, UrlFormsFollowTheBaseUrl) {
  // A host with a port gives an https base URL with a trailing slash, the stem every form below
  // appends to.
  session_->setServerAddress("api.example.test:8443");
  EXPECT_EQ(session_->baseURL(), "https://api.example.test:8443/");
  struct Case {
    std::unique_ptr<KLMivlakRequest> request;
    const char* url;
  };
  Case cases[] = {
      {KLMivlakRequest::withObjectName("tickets", "create", *session_, "xml"),
       "https://api.example.test:8443/v1.0/tickets/create.xml"},
      {KLMivlakRequest::withPartialURL("accounts/7.xml", *session_),
       "https://api.example.test:8443/v1.0/accounts/7.xml"},
      {KLMivlakRequest::withVersionedURL("v1.0/albums.xml?page=2", *session_),
       "https://api.example.test:8443/v1.0/albums.xml?page=2"},
      {KLMivlakRequest::withURLString("misc/terms_version.xml", *session_),
       "https://api.example.test:8443/misc/terms_version.xml"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.request->urlRequest().url, c.url);
    EXPECT_EQ(c.request->urlRequest().method, net::HttpMethod::Get);
  }
}

TEST_F(MivlakRequestTest, EveryRequestCarriesTheClientHeadersAndTheTicketOnlyWithItsNonce) {
  // The machine's description from the system's own files and uname, through the os-release reader
  // the client uses (its fallbacks too: a system without VERSION_ID names uname's release).
  std::string machine, system, release;
  // The expected User-Agent is built from this machine's uname and os-release through the same
  // reader the client uses, so it holds wherever the test runs.
  ASSERT_EQ(klt::runCommand("uname -m", &machine), 0);
  ASSERT_EQ(klt::runCommand("uname -s", &system), 0);
  ASSERT_EQ(klt::runCommand("uname -r", &release), 0);
  std::string osRelease;
  // Takes the first of the two os-release locations that exists and is not empty. If neither does,
  // osRelease stays empty and uname's name and release are used.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
    if (auto bytes = base::files::read(path); bytes && !bytes->empty()) {
      osRelease.assign(bytes->begin(), bytes->end());
      break;
    }
  KLDeviceDescription device =
      KLDeviceDescription::fromOsRelease(osRelease, trimmed(machine), trimmed(system), trimmed(release));
  const std::string agent =
      "Gliffo-Mobile(1.0.0.210;" + device.model + ";" + device.systemName + ";" + device.systemVersion + ")";
  const net::HttpHeader client{"X-Client-Id", "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9"};

  using Headers = std::vector<net::HttpHeader>;
  // Ticket and nonce are sent only as a pair. Either one alone adds nothing; both together add two
  // headers after User-Agent and X-Client-Id.
  EXPECT_EQ(KLMivlakRequest("https://h/x", std::nullopt, std::nullopt).urlRequest().headers,
            (Headers{{"User-Agent", agent}, client}));
  EXPECT_EQ(KLMivlakRequest("https://h/x", "T1", std::nullopt).urlRequest().headers,
            (Headers{{"User-Agent", agent}, client}));
  EXPECT_EQ(KLMivlakRequest("https://h/x", std::nullopt, "N1").urlRequest().headers,
            (Headers{{"User-Agent", agent}, client}));
  EXPECT_EQ(KLMivlakRequest("https://h/x", "T1", "N1").urlRequest().headers,
            (Headers{{"User-Agent", agent}, client, {"X-Auth-Ticket", "T1"}, {"X-Auth-Ticket-Nonce", "N1"}}));

  // A session's request carries the session's ticket.
  signIn();
  auto request = KLMivlakRequest::withPartialURL("version.xml", *session_);
  EXPECT_EQ(request->urlRequest().headers, (Headers{{"User-Agent", agent},
                                                    client,
                                                    {"X-Auth-Ticket", "T0123456789abcdef"},
                                                    {"X-Auth-Ticket-Nonce", "N0123456789abcdef"}}));
}

// setParameter joins a second value to a header already present, matching the name without regard
// to case and keeping the first spelling. replaceParameter overwrites the value. Each header keeps
// its place after the two client headers, hence indices 2 and 3.
TEST_F(MivlakRequestTest, ParametersAddOrReplaceHeaderValues) {
  KLMivlakRequest request("https://h/x", std::nullopt, std::nullopt);
  request.setParameter("bytes=0-99", "Range");
  request.setParameter("bytes=200-299", "range");
  request.replaceParameter("Sat, 12 Dec 2026 12:43:02 GMT", "If-Modified-Since");
  request.replaceParameter("Sun, 13 Dec 2026 08:00:00 GMT", "If-Modified-Since");
  const auto& headers = request.urlRequest().headers;
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[2], (net::HttpHeader{"Range", "bytes=0-99, bytes=200-299"}));
  EXPECT_EQ(headers[3], (net::HttpHeader{"If-Modified-Since", "Sun, 13 Dec 2026 08:00:00 GMT"}));
}

TEST_F(MivlakRequestTest, FormPostsAreMultipartBodiesByteForByte) {
  // The fixed boundary the request uses, so whole bodies can be written out in the expectations.
  const std::string b = "Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt";

  KLMivlakRequest empty("https://h/x", std::nullopt, std::nullopt);
  empty.makeIntoPOST();
  // An empty form is only the closing boundary. A second closeBody returns the same text rather
  // than closing again.
  EXPECT_EQ(empty.closeBody(), "--" + b + "--\r\n");
  EXPECT_EQ(empty.closeBody(), "--" + b + "--\r\n");  // closed once

  KLMivlakRequest post("https://h/x", std::nullopt, std::nullopt);
  post.makeIntoPOST();
  post.appendPOSTField("caption", "Caf\xC3\xA9 at dusk");
  post.appendPOSTFile("file", base::Data{0xFF, 0xD8, 0x00, 0x0D, 0x0A}, "photo.jpg");
  // File bytes go out raw, zero byte and CR LF included, typed application/octet-stream, and each
  // part ends with CR LF before the next boundary. The length 5 keeps the zero byte, which would
  // otherwise end the C string.
  const std::string expected =
      "--" + b + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\nCaf\xC3\xA9 at dusk\r\n" +
      "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"photo.jpg\"\r\n" +
      "Content-Type: application/octet-stream\r\n\r\n" + std::string("\xFF\xD8\x00\r\n", 5) + "\r\n--" + b +
      "--\r\n";
  EXPECT_EQ(post.closeBody(), expected);
  // Once closed, the request is a POST carrying that body, with a last header that names the
  // boundary.
  EXPECT_EQ(post.urlRequest().method, net::HttpMethod::Post);
  EXPECT_EQ(post.urlRequest().body, expected);
  EXPECT_EQ(post.urlRequest().headers.back(),
            (net::HttpHeader{"Content-Type", "multipart/form-data; boundary=" + b}));
}

// The signature, computed by python3's hmac module from the same fields.
std::string pythonSignature(const std::string& text, const std::string& key) {
  // Writes the script and the text to files in a temporary directory and runs python3 with the key
  // as an argument. The script keys HMAC-SHA1 with the key plus one zero byte and prints the
  // Base64 digest; trimmed drops the trailing newline.
  klt::TempDir dir;
  std::string script = dir.file("sign.py");
  FILE* f = std::fopen(script.c_str(), "w");
  std::fprintf(f,
               "import base64, hashlib, hmac, sys\n"
               "text = open(sys.argv[1], 'rb').read()\n"
               "print(base64.b64encode(hmac.new(sys.argv[2].encode() + b'\\0', text, "
               "hashlib.sha1).digest()).decode())\n");
  std::fclose(f);
  std::string textFile = dir.file("text");
  // The text goes through a file in binary mode, not the command line, so its bytes reach python3
  // unchanged.
  f = std::fopen(textFile.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::string out;
  EXPECT_EQ(klt::runCommand("python3 " + script + " " + textFile + " " + key, &out), 0);
  return trimmed(out);
}

TEST_F(MivlakRequestTest, AccountCreationIsSignedOverSortedLoweredFields) {
  auto call = std::make_shared<KLMivlakCreateAccountTransaction>(
      "Ann", "Lee", "Ann.Lee@Example.COM", "PassWord9", "AnnLee", false, session_, parser_);
  // signatureText lowers every name and value, sorts the fields by name and joins each name to its
  // value with no separator. origin is not a constructor argument; the transaction adds it.
  std::string text = KLMivlakSignature::signatureText(call->fields());
  EXPECT_EQ(text,
            "emailann.lee@example.com"
            "email_okfalse"
            "first_nameann"
            "last_namelee"
            "origingliffo-mobile,1.0.0.210"
            "passwordpassword9"
            "personal_domainannlee");

  auto request = call->createRequest();
  const auto& headers = request->urlRequest().headers;
  ASSERT_GE(headers.size(), 5u);
  EXPECT_EQ(request->urlRequest().url, "https://api.test/v1.0/accounts/create.xml");
  // The developer id sits just before the signature, which is the last header. 28 characters is
  // the Base64 length of a 20-byte SHA-1 digest.
  EXPECT_EQ(headers[headers.size() - 2], (net::HttpHeader{"X-Dev-Id", "9b1f6e07d2a54c83b6e0f4a19c27d85e"}));
  EXPECT_EQ(headers.back().name, "X-Api-Sig");
  EXPECT_EQ(headers.back().value, pythonSignature(text, KLMivlakCreateAccountSharedSecret));
  EXPECT_EQ(headers.back().value.size(), 28u);

  // The form keeps the values as typed, in the table's order.
  std::string body = request->closeBody();
  std::vector<std::string> order;
  // Collects the field names in body order by finding each name=" and reading up to the next
  // quote.
  for (size_t at = body.find("name=\""); at != std::string::npos; at = body.find("name=\"", at + 1))
    order.push_back(body.substr(at + 6, body.find('"', at + 6) - at - 6));
  EXPECT_EQ(order, (std::vector<std::string>{"first_name", "last_name", "email", "email_ok", "password",
                                             "personal_domain", "origin"}));
  EXPECT_NE(body.find("\r\n\r\nAnn.Lee@Example.COM\r\n"), std::string::npos);
  EXPECT_NE(body.find("\r\n\r\nGliffo-Mobile,1.0.0.210\r\n"), std::string::npos);
}

// lowercase lowers upper-case letters encoded in UTF-8 as well as ASCII. Bytes that are not valid
// UTF-8 stay as they are, while the ASCII around them is still lowered.
TEST_F(MivlakRequestTest, SignatureLowersNonAsciiLettersAndStopsAtAZeroByte) {
  EXPECT_EQ(KLMivlakSignature::lowercase("\xC3\x89LODIE \xC3\x96ZT\xC3\x9CRK"),
            "\xC3\xA9lodie \xC3\xB6zt\xC3\xBCrk");
  // The literal is split so that B is not read as part of the \xFF hex escape.
  EXPECT_EQ(KLMivlakSignature::lowercase("A\xFF"
                                         "B"),
            "a\xFF"
            "b");  // not UTF-8: left as it is
  // signature stops at the first zero byte, so 'abc' followed by a zero byte and 'def' signs the
  // same as 'abc'.
  EXPECT_EQ(KLMivlakSignature::signature(std::string("abc\0def", 7), "key"),
            KLMivlakSignature::signature("abc", "key"));
}

// With logging on, each exchange logs three lines: the URL, the post body with the password value
// masked, and the response with the text of ticket elements masked. The echo element, whose text
// is the session's ticket, is masked too.
TEST_F(MivlakRequestTest, TheLogShowsTheWireFormatWithoutPasswordsOrTickets) {
  std::vector<std::string> lines;
  KLNetworkLog::setSink([&](const std::string& line) { lines.push_back(line); });
  settings_.setLogNetwork(true);
  session_->setTicket("TICKET-0123456789");
  session_->setTicketNonce("NONCE-0123456789");
  session_->setAccountID("42");
  const std::string answer =
      "<results status=\"ok\"><ticket><auth_ticket>FRESH-TICKET</auth_ticket>"
      "<auth_ticket_nonce a=\"1\">FRESH-NONCE</auth_ticket_nonce></ticket>"
      "<echo>TICKET-0123456789</echo></results>";
  // The fake transport answers this route on the run loop once execute() starts the request.
  transport_.route("v1.0/accounts/42/update.xml", {200, "text/xml", answer, {}, {}});

  auto account = std::make_shared<KLAccount>("42");
  account->email = "demo@example.com";
  account->password = "sw0rdfish!";
  account->tosVersion = 3;
  auto update = std::make_shared<KLMivlakUpdateAccountTransaction>(account, session_, parser_);
  bool done = false;
  update->setTarget(this, "done", [&](KLMivlakTransaction&) { done = true; });
  update->execute();
  // runUntil spins the run loop, which is where the fake transport delivers the answer.
  ASSERT_TRUE(runUntil([&] { return done; }));
  // Cleared so that later logging does not write into this test's local vector.
  KLNetworkLog::setSink(nullptr);

  const std::string b = "Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt";
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "url: https://api.test/v1.0/accounts/42/update.xml");
  EXPECT_EQ(lines[1], "postData: --" + b +
                          "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\ndemo@example.com\r\n--" +
                          b + "\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\n********\r\n--" +
                          b + "\r\nContent-Disposition: form-data; name=\"tos_version\"\r\n\r\n3\r\n--" + b +
                          "--\r\n");
  EXPECT_EQ(lines[2], "response: (length = " + std::to_string(answer.size()) +
                          ") <results status=\"ok\"><ticket><auth_ticket>********</auth_ticket>"
                          "<auth_ticket_nonce a=\"1\">********</auth_ticket_nonce></ticket>"
                          "<echo>********</echo></results>");
  // What goes on the wire is untouched.
  EXPECT_NE(transport_.exchanges()[0]->request.body.find("\r\n\r\nsw0rdfish!\r\n"), std::string::npos);
  EXPECT_TRUE(update->success());
}

// Only elements named exactly as listed are masked, and their attributes are kept. A self-closing
// tag has no text to mask, and an unclosed element is masked to the end of the input.
TEST(NetworkLogMask, MasksTheTextOfSecretElementsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<a><auth_ticket>abc</auth_ticket></a>", "<a><auth_ticket>********</auth_ticket></a>"},
      {"<auth_ticket_nonce x='1'>n</auth_ticket_nonce><auth_ticket>t</auth_ticket>",
       "<auth_ticket_nonce x='1'>********</auth_ticket_nonce><auth_ticket>********</auth_ticket>"},
      {"<auth_tickets>keep</auth_tickets>", "<auth_tickets>keep</auth_tickets>"},
      {"<auth_ticket/><p>keep</p>", "<auth_ticket/><p>keep</p>"},
      {"<auth_ticket>cut off", "<auth_ticket>********"},
      {"not xml < at all", "not xml < at all"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KLNetworkLog::maskElements(c.in, {"auth_ticket", "auth_ticket_nonce"}), c.out) << c.in;
}

// NAME and VERSION_ID are unquoted and used when present. uname's system name and release fill in
// whichever is missing, and the model is the machine argument.
TEST(DeviceDescription, ReadsOsReleaseAndFallsBackToUname) {
  auto d = KLDeviceDescription::fromOsRelease("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "x86_64",
                                              "Linux", "6.1");
  EXPECT_EQ(d.model + "|" + d.systemName + "|" + d.systemVersion, "x86_64|Debian GNU/Linux|12");
  d = KLDeviceDescription::fromOsRelease("NAME=Arch\n# VERSION_ID missing\n", "aarch64", "Linux", "6.9.1");
  EXPECT_EQ(d.model + "|" + d.systemName + "|" + d.systemVersion, "aarch64|Arch|6.9.1");
  d = KLDeviceDescription::fromOsRelease("", "x86_64", "Linux", "6.1");
  EXPECT_EQ(d.systemName + "|" + d.systemVersion, "Linux|6.1");
  // Escapes are resolved; delimiters of the User-Agent and control characters are dropped.
  d = KLDeviceDescription::fromOsRelease("NAME=\"My \\\"OS\\\"; (beta)\"\nVERSION_ID='1\t2'\n", "m", "L",
                                         "r");
  // In this case that leaves 'My "OS" beta' as the name and '12' as the version.
  EXPECT_EQ(d.systemName + "|" + d.systemVersion, "My \"OS\" beta|12");
}

TEST_F(MivlakRequestTest, TheActivityCountFollowsRunningRequests) {
  std::vector<bool> indicator;
  // The handler hears only changes between no running request and some, so two starts and two ends
  // give true and then false.
  KLMivlakRequest::setNetworkActivityIndicatorHandler([&](bool visible) { indicator.push_back(visible); });
  struct Ignore : KLMivlakRequestDelegate {
    int outcomes = 0;
    void mivlakRequestDidSucceed(KLMivlakRequest&, const base::Data&, const std::string&,
                                 const std::optional<std::string>&, int32_t) override {
      ++outcomes;
    }
    void mivlakRequestDidFail(KLMivlakRequest&, const net::TransportError&) override { ++outcomes; }
  } delegate;
  // requestActiveCount is static, so it must start at zero for the deltas below to hold.
  const int before = KLMivlakRequest::requestActiveCount();
  ASSERT_EQ(before, 0);
  auto a = KLMivlakRequest::withPartialURL("a.xml", *session_);
  auto b = KLMivlakRequest::withPartialURL("b.xml", *session_);
  a->setDelegate(&delegate);
  b->setDelegate(&delegate);
  a->execute();
  b->execute();
  EXPECT_EQ(KLMivlakRequest::requestActiveCount(), before + 2);
  // Exchange 0 is a's, since a executed first. b has no route and stays waiting.
  transport_.answer(0, FakeAnswer::ok(""));
  ASSERT_TRUE(runUntil([&] { return delegate.outcomes == 1; }));
  EXPECT_EQ(KLMivlakRequest::requestActiveCount(), before + 1);
  EXPECT_EQ(indicator, std::vector<bool>{true});
  // Cancelling twice lowers the count only once. A cancelled request reaches neither delegate
  // method, so outcomes stays 1.
  b->cancel();
  b->cancel();
  EXPECT_EQ(KLMivlakRequest::requestActiveCount(), before);
  EXPECT_EQ(indicator, (std::vector<bool>{true, false}));
  KLMivlakRequest::setNetworkActivityIndicatorHandler(nullptr);
  EXPECT_EQ(delegate.outcomes, 1);
}

}  // namespace
