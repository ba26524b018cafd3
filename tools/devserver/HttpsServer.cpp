#include "tools/devserver/HttpsServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "tools/devserver/Form.h"

namespace devserver {

namespace {

constexpr size_t kMaximumRequestBytes = 128u * 1024 * 1024;

// What the request log needs to know of the request being served on this thread.
struct RequestRecord {
  const httplib::Request* request = nullptr;
  std::chrono::steady_clock::time_point start;
  std::string apiErrorCode;
};
thread_local RequestRecord currentRecord;

RequestRecord& recordFor(const httplib::Request& request) {
  if (currentRecord.request != &request) currentRecord = {&request, std::chrono::steady_clock::now(), {}};
  return currentRecord;
}

void answer(const httplib::Request& request, httplib::Response& response, const Reply& reply) {
  reply.applyTo(response);
  recordFor(request).apiErrorCode = reply.apiErrorCode;
}

ApiError errorForStatus(const httplib::Request& request, int status) {
  switch (status) {
    case 404:
      return ApiError::unknownCall(request.path);
    case 405:
      return ApiError::methodNotAllowed(request.method);
    case 413:
      return ApiError::requestTooLarge();
    case 500:
      return ApiError::internal();
    default: {
      ApiError error = ApiError::badRequest();
      if (status >= 400 && status < 600) error.httpStatus = status;
      return error;
    }
  }
}

// The body goes out through a provider that fails: for a drop before any byte of it, for a truncation
// after half of it. Either way the library closes the connection after the headers it has sent.
void breakBody(httplib::Response& response, Fault fault) {
  auto body = std::make_shared<std::string>(std::move(response.body));
  const size_t sent = fault == Fault::truncate ? body->size() / 2 : 0;
  std::string contentType = response.get_header_value("Content-Type");
  response.body.clear();
  response.headers.erase("Content-Type");  // set again by the provider
  response.set_content_provider(body->size(), contentType,
                                [body, sent](size_t offset, size_t, httplib::DataSink& sink) {
                                  if (offset < sent) sink.write(body->data() + offset, sent - offset);
                                  return false;
                                });
}

}  // namespace

HttpsServer::HttpsServer(const ServerIdentity& identity, const Router& router, RequestLog& log,
                         Faults& faults)
    : server_(std::make_unique<httplib::SSLServer>(
          [&identity](SSL_CTX& context) { return configureServerContext(context, identity); })),
      router_(router),
      log_(log),
      faults_(faults) {
  install();
}

HttpsServer::~HttpsServer() = default;

void HttpsServer::install() {
  httplib::SSLServer& server = *server_;
  server.set_payload_max_length(kMaximumRequestBytes);
  server.set_keep_alive_timeout(2);
  server.set_tcp_nodelay(true);  // headers and body go out in separate writes
  // The library's default is SO_REUSEPORT, which lets a second server bind a port the first one
  // listens on and takes half of its connections. SO_REUSEADDR only allows a restart while old
  // connections linger: a port another server listens on stays refused.
  server.set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    currentRecord = {&request, std::chrono::steady_clock::now(), {}};
    // The request object is the library's own, not const; the header rename must happen before the body
    // is read (see keepMultipartBodyRaw).
    keepMultipartBodyRaw(const_cast<httplib::Request&>(request));
    // The library would slice every 200 answer to a Range header itself; the handlers that honour Range
    // read the header and answer 206 themselves, every other answer goes out whole.
    const_cast<httplib::Request&>(request).ranges.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto dispatch = [this](const httplib::Request& request, httplib::Response& response) {
    beginHandling();
    Reply reply;
    try {
      reply = router_.dispatch(request);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "klmobile-devserver: %s %s failed: %s\n", request.method.c_str(),
                   request.path.c_str(), error.what());
      reply = Reply::error(ApiError::internal());
    }
    if (faults_.latency().count() > 0) std::this_thread::sleep_for(faults_.latency());
    Fault fault = faults_.next();
    if (fault == Fault::error) reply = Reply::error(ApiError::injectedFault());
    answer(request, response, reply);
    if (fault == Fault::drop || fault == Fault::truncate) breakBody(response, fault);
    endHandling();
  };
  const httplib::Server::Handler handler = dispatch;
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);

  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request& request, httplib::Response& response) {
        if (!response.body.empty())
          return httplib::Server::HandlerResponse::Unhandled;  // an envelope already
        answer(request, response, Reply::error(errorForStatus(request, response.status)));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        answer(request, response, Reply::error(ApiError::internal()));
      });

  server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    RequestRecord& record = recordFor(request);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         record.start);
    log_.write(request.remote_addr, request.method, request.target.empty() ? request.path : request.target,
               response.status, record.apiErrorCode, elapsed);
    currentRecord = {};
  });
}

int HttpsServer::bind(const std::string& host, int port) {
  errno = 0;
  if (!server_->is_valid()) return -1;
  if (port == 0) return server_->bind_to_any_port(host);
  return server_->bind_to_port(host, port) ? port : -1;
}

bool HttpsServer::run() { return server_->listen_after_bind(); }

void HttpsServer::stop() { server_->stop(); }

void HttpsServer::beginHandling() {
  std::lock_guard<std::mutex> guard(handlingMutex_);
  ++handling_;
}

void HttpsServer::endHandling() {
  std::lock_guard<std::mutex> guard(handlingMutex_);
  if (--handling_ == 0) idle_.notify_all();
}

bool HttpsServer::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(handlingMutex_);
  return idle_.wait_for(lock, timeout, [this] { return handling_ == 0; });
}

}  // namespace devserver
