// Requests as sent and responses as delivered, against a real HTTPS server.

#include <random>

#include "tests/net/NetTestSupport.h"

namespace nett {
namespace {

using net::HttpHeader;
using net::HttpMethod;
using net::HttpRequest;

// The same size and seed always give the same bytes, so a body can be compared after a round trip.
// Each byte is the low 8 bits of one generator draw, so NUL and high bytes occur.
std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

using HttpClientTest = NetTest;

TEST_F(HttpClientTest, GetSendsTheHeadersAsGivenAndDeliversTheAnswer) {
  server().http().Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
    std::string seen;
    for (const char* name : {"User-Agent", "X-Client-Id", "If-Modified-Since"})
      seen += std::string(name) + "=" + (req.has_header(name) ? req.get_header_value(name) : "<none>") + "\n";
    // httplib keeps both values of a repeated header, so the response carries two X-Multi lines.
    // The test expects both, in the order they were set.
    res.set_header("X-Multi", "first");
    res.set_header("X-Multi", "second");
    res.set_header("Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT");
    res.set_content(seen, "text/plain; charset=utf-8");
  });
  startServer();

  HttpRequest request = get("/hello");
  request.headers = {{"User-Agent", "Gliffo-Mobile(1.0.0.210;pc;Linux;6.1)"},
                     {"X-Client-Id", "3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9"},
                     {"If-Modified-Since", "Fri, 11 Dec 2026 09:00:00 GMT"}};
  Recorder recorder;
  auto exchange = start(request, recorder);
  ASSERT_TRUE(runUntilEnded(recorder));

  EXPECT_TRUE(recorder.wellOrdered());
  ASSERT_TRUE(recorder.finished) << recorder.error->message;
  EXPECT_EQ(recorder.head->statusCode, 200);
  // The server sent a charset parameter; only the media type is expected back.
  EXPECT_EQ(recorder.head->mimeType(), "text/plain");
  // The lookup uses a lowercase name for a header the server sent capitalised, so it is expected
  // to ignore case.
  EXPECT_EQ(recorder.head->header("last-modified"), "Sat, 12 Dec 2026 10:00:00 GMT");
  std::vector<std::string> multi;
  for (const HttpHeader& h : recorder.head->headers)
    if (h.name == "X-Multi") multi.push_back(h.value);
  EXPECT_EQ(multi, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(recorder.body,
            "User-Agent=Gliffo-Mobile(1.0.0.210;pc;Linux;6.1)\n"
            "X-Client-Id=3c7a91e2-5d04-4b8f-9a26-e17f0c4b58d9\n"
            "If-Modified-Since=Fri, 11 Dec 2026 09:00:00 GMT\n");
  EXPECT_EQ(recorder.head->expectedContentLength, static_cast<int64_t>(recorder.body.size()));
  EXPECT_FALSE(exchange->isRunning());
}

TEST_F(HttpClientTest, EveryMethodReachesTheServerWithItsBody) {
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    std::string seen =
        req.method +
        " type=" + (req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "<none>") +
        " expect=" + (req.has_header("Expect") ? req.get_header_value("Expect") : "<none>") + "\n";
    // POST answers 201, so a case can tell from the status alone that the server saw a POST.
    res.status = req.method == "POST" ? 201 : 200;
    res.set_content(seen + req.body, "application/octet-stream");
  };
  server().http().Get("/echo", echo);
  server().http().Post("/echo", echo);
  server().http().Put("/echo", echo);
  server().http().Delete("/echo", echo);
  startServer();

  // The explicit length keeps the bytes after the embedded NUL, which constructing from the
  // pointer alone would drop. The random tail makes the body large as well as binary.
  const std::string binary = std::string("line\r\n\0with NUL\xff", 17) + randomBytes(70000, 7);
  struct Case {
    HttpMethod method;
    std::vector<HttpHeader> headers;
    std::string body;
    int status;
    std::string expected;  // the server's answer
  } cases[] = {
      {HttpMethod::Get, {}, "", 200, "GET type=<none> expect=<none>\n"},
      {HttpMethod::Head, {}, "", 200, ""},
      {HttpMethod::Delete, {}, "", 200, "DELETE type=<none> expect=<none>\n"},
      {HttpMethod::Post,
       {{"Content-Type", "application/octet-stream"}},
       binary,
       201,
       "POST type=application/octet-stream expect=<none>\n" + binary},
      // libcurl adds neither a form Content-Type nor "Expect: 100-continue" of its own.
      {HttpMethod::Post, {}, "", 201, "POST type=<none> expect=<none>\n"},
      {HttpMethod::Put,
       {{"Content-Type", "text/plain"}},
       "put body",
       200,
       "PUT type=text/plain expect=<none>\nput body"},
      // A caller that asks for 100-continue gets the interim answer skipped: one head, the final one.
      {HttpMethod::Post,
       {{"Content-Type", "text/plain"}, {"Expect", "100-continue"}},
       "after continue",
       201,
       "POST type=text/plain expect=100-continue\nafter continue"},
  };
  for (const Case& c : cases) {
    // The three POST cases share a method, so the body size tells them apart in a failure trace.
    SCOPED_TRACE(std::string(net::methodName(c.method)) + " " + std::to_string(c.body.size()));
    HttpRequest request = get("/echo");
    request.method = c.method;
    request.headers = c.headers;
    request.body = c.body;
    Recorder recorder;
    auto exchange = start(request, recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    ASSERT_TRUE(recorder.finished) << recorder.error->message;
    EXPECT_TRUE(recorder.wellOrdered());
    EXPECT_EQ(recorder.head->statusCode, c.status);
    EXPECT_EQ(recorder.body.size(), c.expected.size());
    // Comparing with == avoids printing a 70 KB binary body on failure; the size check above
    // reports most mismatches readably.
    EXPECT_TRUE(recorder.body == c.expected);
    // A HEAD answer has no body, but httplib runs the GET handler and announces that output's
    // length, so the length is positive while the body is empty.
    if (c.method == HttpMethod::Head) {
      EXPECT_GT(recorder.head->expectedContentLength, 0);
    }
  }
}

TEST_F(HttpClientTest, ALargeBodyArrivesInOrderedChunksThatMakeTheWhole) {
  const std::string payload = randomBytes(3 * 1024 * 1024 + 17, 42);
  server().http().Get("/large", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(payload, "image/jpeg");
  });
  // Without Content-Length: chunked transfer coding, delivered as it comes.
  server().http().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    // Called with the running offset. Each call writes at most 50000 bytes, and done() ends the
    // chunked body once the offset reaches the end. For this payload that is 63 writes, the last
    // of 45745 bytes.
    res.set_chunked_content_provider("application/xml", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= payload.size()) {
        sink.done();
        return true;
      }
      size_t n = std::min<size_t>(50000, payload.size() - offset);
      return sink.write(payload.data() + offset, n);
    });
  });
  startServer();

  for (const char* path : {"/large", "/chunked"}) {
    SCOPED_TRACE(path);
    Recorder recorder;
    auto exchange = start(get(path), recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    ASSERT_TRUE(recorder.finished) << recorder.error->message;
    EXPECT_TRUE(recorder.wellOrdered());
    // More than one data event shows that the body is delivered as it arrives rather than in one
    // buffered callback.
    EXPECT_GT(recorder.chunks, 1);
    EXPECT_EQ(recorder.body.size(), payload.size());
    EXPECT_TRUE(recorder.body == payload);
    // The chunked answer carries no Content-Length, and the head reports that as -1.
    EXPECT_EQ(recorder.head->expectedContentLength,
              std::string(path) == "/large" ? static_cast<int64_t>(payload.size()) : -1);
  }
}

TEST_F(HttpClientTest, StatusCodesPassThroughAndRedirectsAreNotFollowed) {
  int redirectTargetHits = 0;
  const std::string picture = randomBytes(1000, 3);
  server().http().Get("/cached", [](const httplib::Request& req, httplib::Response& res) {
    // Only this exact date gets 304. Any other request, including one without the header, gets 200
    // with a body.
    if (req.get_header_value("If-Modified-Since") == "Sat, 12 Dec 2026 10:00:00 GMT") {
      res.status = 304;
      res.set_header("Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT");
    } else {
      res.set_content("fresh", "text/plain");
    }
  });
  server().http().Get("/picture", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(picture, "image/jpeg");  // the server answers a Range with 206
  });
  server().http().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("<results status=\"fail\"/>", "text/xml");
  });
  server().http().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("oops", "text/html");
  });
  // The 302 carries a Location header. The count checked at the end must stay 0, showing that the
  // client hands the redirect to the caller and never fetches the target.
  server().http().Get(
      "/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target", 302); });
  server().http().Get("/target", [&](const httplib::Request&, httplib::Response& res) {
    // Incremented on the server's thread and read only after every exchange has ended.
    ++redirectTargetHits;
    res.set_content("target", "text/plain");
  });
  startServer();

  // Each case checks one response header. For the range case, bytes=100-199 is inclusive: 100
  // bytes from offset 100, in a resource of 1000 bytes.
  struct Case {
    std::string path;
    std::vector<HttpHeader> headers;
    int status;
    std::string body;
    std::string headerName;
    std::string headerValue;
  } cases[] = {
      {"/cached",
       {{"If-Modified-Since", "Sat, 12 Dec 2026 10:00:00 GMT"}},
       304,
       "",
       "Last-Modified",
       "Sat, 12 Dec 2026 10:00:00 GMT"},
      {"/cached", {}, 200, "fresh", "Content-Type", "text/plain"},
      {"/picture",
       {{"Range", "bytes=100-199"}},
       206,
       picture.substr(100, 100),
       "Content-Range",
       "bytes 100-199/1000"},
      {"/missing", {}, 404, "<results status=\"fail\"/>", "Content-Type", "text/xml"},
      {"/broken", {}, 500, "oops", "Content-Type", "text/html"},
      {"/moved", {}, 302, "", "Location", "/target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.status));
    HttpRequest request = get(c.path);
    request.headers = c.headers;
    Recorder recorder;
    auto exchange = start(request, recorder);
    ASSERT_TRUE(runUntilEnded(recorder));
    // A 3xx, 4xx or 5xx status still ends as finished, not failed.
    ASSERT_TRUE(recorder.finished) << recorder.error->message;
    EXPECT_TRUE(recorder.wellOrdered());
    EXPECT_EQ(recorder.head->statusCode, c.status);
    EXPECT_TRUE(recorder.body == c.body);
    EXPECT_EQ(recorder.head->header(c.headerName), c.headerValue);
  }
  EXPECT_EQ(redirectTargetHits, 0);
}

}  // namespace
}  // namespace nett
