// The bytes on the wire: the request exactly as sent, and response heads a full server would not
// produce (interim answers, folded lines, trailers, broken heads).

#include "tests/net/NetTestSupport.h"
#include "tests/net/RawTlsServer.h"

namespace nett {
namespace {

using net::HttpHeader;
using net::HttpRequest;
using net::TransportErrorKind;

// A certificate for the IP address only, since every raw server URL uses 127.0.0.1.
class HttpClientWireTest : public NetTest {
 protected:
  PemIdentity identity_ = authority_.issueServerCertificate({"IP:127.0.0.1"});
};

// Collects head lines up to the first empty line, the blank line that ends the head. Example:
// "A\r\nB\r\n\r\nbody" gives A and B. A text without that blank line gives every complete line.
std::vector<std::string> headLines(const std::string& request) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = request.find("\r\n", at)) != std::string::npos && end != at; at = end + 2)
    lines.push_back(request.substr(at, end - at));
  return lines;
}

TEST_F(HttpClientWireTest, TheCallersHeadersGoOutInOrderAndNothingElseIsAdded) {
  // Content-Length 2 and Connection: close make the client read exactly "ok", after which the
  // connection ends.
  RawTlsServer raw(identity_, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\ndemo@example.com\r\n--B--\r\n";
  HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = raw.url("/v1.0/tickets/create.xml?x=1");
  request.headers = {{"User-Agent", "Gliffo-Mobile(1.0.0.210;pc;Linux;6.1)"},
                     {"X-Client-Id", "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9"},
                     {"X-Empty", ""},
                     {"Content-Type", "multipart/form-data; boundary=B"},
                     {"Range", "bytes=0-99"}};
  request.body = body;
  Recorder recorder;
  auto exchange = start(request, recorder);
  ASSERT_TRUE(runUntilEnded(recorder));
  ASSERT_TRUE(recorder.finished) << recorder.error->message;

  const std::string sent = raw.request();
  std::vector<std::string> lines = headLines(sent);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "POST /v1.0/tickets/create.xml?x=1 HTTP/1.1");
  std::vector<std::string> callers;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, lines[i].find(':'));
    if (name == "Host")
      EXPECT_EQ(lines[i], "Host: " + raw.url("").substr(8));
    else if (name == "Content-Length")
      EXPECT_EQ(lines[i], "Content-Length: " + std::to_string(body.size()));
    else if (name != "Accept")  // libcurl's "Accept: */*"
      callers.push_back(lines[i]);
  }
  // An empty value goes out as the name and a colon with nothing after it.
  EXPECT_EQ(callers, (std::vector<std::string>{"User-Agent: Gliffo-Mobile(1.0.0.210;pc;Linux;6.1)",
                                               "X-Client-Id: 3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9",
                                               "X-Empty:", "Content-Type: multipart/form-data; boundary=B",
                                               "Range: bytes=0-99"}));
  ASSERT_NE(sent.find("\r\n\r\n"), std::string::npos);
  // Everything after the blank line must be the body, byte for byte.
  EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), body);
}

TEST_F(HttpClientWireTest, ResponseHeadsAreReadAsHttpAllowsAndBrokenOnesFail) {
  struct Case {
    const char* name;
    std::string response;
    int status;  // 0: the exchange fails
    std::vector<HttpHeader> headers;
    std::string body;
  } cases[] = {
      {"an interim answer before the final one",
       "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\nHTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: "
       "5\r\n\r\nhello",
       200,
       {{"X-A", "1"}, {"Content-Length", "5"}},
       "hello"},
      {"a folded header line",
       "HTTP/1.1 200 OK\r\nX-Folded: first\r\n  second\r\nContent-Length: 0\r\n\r\n",
       200,
       {{"X-Folded", "first second"}, {"Content-Length", "0"}},
       ""},
      {"trailers after a chunked body",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\nX-Trailer: t\r\n\r\n",
       200,
       {{"Transfer-Encoding", "chunked"}},
       "hello"},
      {"odd spacing and an empty value",
       "HTTP/1.1 404 Not Found\r\nX-Spaced:    v  \r\nX-None:\r\nContent-Length: 3\r\n\r\nno!",
       404,
       {{"X-Spaced", "v"}, {"X-None", ""}, {"Content-Length", "3"}},
       "no!"},
      {"not HTTP at all", "garbage that is not a status line\r\n\r\n", 0, {}, ""},
      {"a head cut short", "HTTP/1.1 200 OK\r\nContent-Le", 0, {}, ""},
      {"nothing", "", 0, {}, ""},
  };
  // A fresh raw server for each case, since each one answers a single connection.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawTlsServer raw(identity_, c.response);
    HttpRequest request;
    request.url = raw.url("/");
    Recorder recorder;
    auto exchange = start(request, recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    EXPECT_TRUE(recorder.wellOrdered());
    // A malformed, truncated or empty answer may be reported as either kind of error. Only the
    // single "failed" event is required.
    if (c.status == 0) {
      EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
      ASSERT_TRUE(recorder.error);
      EXPECT_TRUE(recorder.error->kind == TransportErrorKind::BadResponse ||
                  recorder.error->kind == TransportErrorKind::ConnectionLost)
          << recorder.error->message;
      continue;
    }
    ASSERT_TRUE(recorder.finished) << recorder.error->message;
    EXPECT_EQ(recorder.head->statusCode, c.status);
    // The whole header list is compared. The folded value is joined by one space, surrounding
    // spaces are trimmed, and headers from the interim answer and the trailer do not appear.
    EXPECT_EQ(recorder.head->headers, c.headers);
    EXPECT_EQ(recorder.body, c.body);
  }
}

}  // namespace
}  // namespace nett
