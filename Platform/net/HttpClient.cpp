#include "Platform/net/HttpClient.h"

#include <curl/curl.h>

#include <cstdlib>

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"
#include "Platform/net/internal/NetworkLoop.h"
#include "Platform/net/internal/NetworkQueue.h"

namespace net {

HttpClient& HttpClient::shared() {
  // Never destroyed, so that an exchange that outlives the program's static objects can still be
  // cancelled; the network thread itself stops at exit.
  static HttpClient* client = [] {
    HttpClient* created = new HttpClient();
    std::atexit([] { shared().shutdown(); });
    return created;
  }();
  return *client;
}

HttpClient::HttpClient() : queue_(std::make_unique<NetworkQueue>()) { curl_global_init(CURL_GLOBAL_DEFAULT); }

HttpClient::~HttpClient() = default;

std::unique_ptr<Exchange> HttpClient::start(HttpRequest request, ExchangeDelegate& delegate) {
  KL_ASSERT(base::RunLoop::isMainThread());
  const char* extraCertificates = std::getenv("KLMOBILE_CA_BUNDLE");
  auto state =
      std::make_shared<ExchangeState>(std::move(request), extraCertificates ? extraCertificates : "");
  state->delegate = &delegate;
  std::unique_ptr<Exchange> exchange(new Exchange(state));
  state->handle = exchange.get();

  changeRunningCount(+1);

  if (!thread_.joinable()) startNetworkThread();
  {
    std::lock_guard lock(queue_->mutex);
    queue_->submissions.push_back(std::move(state));
  }
  wakeNetworkThread();
  return exchange;
}

void HttpClient::startNetworkThread() {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = false;
  }
  loop_ = std::make_unique<NetworkLoop>(*queue_);
  thread_ = std::thread([loop = loop_.get()] { loop->run(); });
}

void HttpClient::shutdown() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopping = true;
  }
  loop_->wake();
  thread_.join();
  loop_.reset();
}

bool HttpClient::waitUntilIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(queue_->mutex);
  return queue_->idleChanged.wait_for(lock, timeout,
                                      [&] { return queue_->threadIdle && queue_->submissions.empty(); });
}

void HttpClient::wakeNetworkThread() {
  if (loop_) loop_->wake();
}

int HttpClient::addRunningCountObserver(RunningCountObserver observer) {
  KL_ASSERT(base::RunLoop::isMainThread());
  int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void HttpClient::removeRunningCountObserver(int id) {
  KL_ASSERT(base::RunLoop::isMainThread());
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void HttpClient::exchangeEnded(ExchangeState& state) {
  KL_ASSERT(!state.ended);
  state.ended = true;
  changeRunningCount(-1);
}

void HttpClient::changeRunningCount(int delta) {
  const int count = runningCount_ += delta;
  // A copy: an observer may add or remove observers.
  auto observers = observers_;
  for (auto& [id, observer] : observers) observer(count);
}

}  // namespace net
