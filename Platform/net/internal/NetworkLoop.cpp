#include "Platform/net/internal/NetworkLoop.h"

#include <algorithm>
#include <vector>

#include "Platform/base/Assert.h"
#include "Platform/net/internal/Delivery.h"

namespace net {

namespace {
constexpr int kLongestWaitMs = 10000;
}

NetworkLoop::NetworkLoop(NetworkQueue& queue) : queue_(queue), multi_(curl_multi_init()) {
  KL_ASSERT(multi_);
}

NetworkLoop::~NetworkLoop() {
  for (auto& [easy, transfer] : transfers_) curl_multi_remove_handle(multi_, easy);
  transfers_.clear();
  curl_multi_cleanup(multi_);
}

void NetworkLoop::wake() { curl_multi_wakeup(multi_); }

void NetworkLoop::run() {
  for (;;) {
    std::deque<std::shared_ptr<ExchangeState>> submissions;
    {
      std::lock_guard lock(queue_.mutex);
      if (queue_.stopping) break;
      submissions.swap(queue_.submissions);
      if (!submissions.empty()) queue_.threadIdle = false;
    }
    takeSubmissions(std::move(submissions));
    dropCancelled();
    int stillRunning = 0;
    curl_multi_perform(multi_, &stillRunning);
    collectCompleted();
    dropCancelled();
    expireIdle();
    publishIdle();
    curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs(), nullptr);
  }
  abandonAll();
}

void NetworkLoop::takeSubmissions(std::deque<std::shared_ptr<ExchangeState>> submissions) {
  for (std::shared_ptr<ExchangeState>& state : submissions) {
    if (state->cancelled.load()) continue;
    auto created = Transfer::create(state);
    if (!created) {
      Delivery::postFailed(state, created.releaseError());
      continue;
    }
    std::unique_ptr<Transfer> transfer = created.releaseValue();
    CURLMcode rc = curl_multi_add_handle(multi_, transfer->easy());
    if (rc != CURLM_OK) {
      Delivery::postFailed(state,
                           makeTransportError(TransportErrorKind::Other,
                                              std::string("The network library could not start a request (") +
                                                  curl_multi_strerror(rc) + ")."));
      continue;
    }
    transfers_.emplace(transfer->easy(), std::move(transfer));
  }
}

void NetworkLoop::dropCancelled() {
  std::vector<CURL*> cancelled;
  for (auto& [easy, transfer] : transfers_)
    if (transfer->cancelled()) cancelled.push_back(easy);
  for (CURL* easy : cancelled) remove(easy);
}

void NetworkLoop::collectCompleted() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message dies with the handle's removal: copy what is needed first.
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) continue;
    if (!found->second->cancelled()) found->second->complete(result);
    remove(easy);
  }
}

void NetworkLoop::expireIdle() {
  const Transfer::Clock::time_point now = Transfer::Clock::now();
  std::vector<CURL*> expired;
  for (auto& [easy, transfer] : transfers_)
    if (transfer->deadline() <= now) expired.push_back(easy);
  for (CURL* easy : expired) {
    Transfer& transfer = *transfers_.at(easy);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer.state()->request.timeout).count();
    TransportError error = makeTransportError(
        TransportErrorKind::TimedOut,
        "The request timed out: nothing was sent or received for " + std::to_string(ms) + " ms.");
    error.curlCode = CURLE_OPERATION_TIMEDOUT;
    transfer.fail(std::move(error));
    remove(easy);
  }
}

void NetworkLoop::remove(CURL* easy) {
  curl_multi_remove_handle(multi_, easy);
  transfers_.erase(easy);
}

void NetworkLoop::publishIdle() {
  bool idle;
  {
    std::lock_guard lock(queue_.mutex);
    queue_.threadIdle = transfers_.empty();
    idle = queue_.threadIdle && queue_.submissions.empty();
  }
  if (idle) queue_.idleChanged.notify_all();
}

int NetworkLoop::pollTimeoutMs() const {
  Transfer::Clock::time_point earliest = Transfer::Clock::time_point::max();
  for (auto& [easy, transfer] : transfers_) earliest = std::min(earliest, transfer->deadline());
  if (earliest == Transfer::Clock::time_point::max()) return kLongestWaitMs;
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - Transfer::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(wait, 0, kLongestWaitMs));
}

void NetworkLoop::abandonAll() {
  std::deque<std::shared_ptr<ExchangeState>> waiting;
  {
    std::lock_guard lock(queue_.mutex);
    waiting.swap(queue_.submissions);
  }
  auto shutDown = [] {
    return makeTransportError(TransportErrorKind::ShutDown,
                              "The network client was shut down before the request ended.");
  };
  for (auto& [easy, transfer] : transfers_)
    if (!transfer->cancelled()) transfer->fail(shutDown());
  for (std::shared_ptr<ExchangeState>& state : waiting)
    if (!state->cancelled.load()) Delivery::postFailed(state, shutDown());
  std::vector<CURL*> all;
  for (auto& [easy, transfer] : transfers_) all.push_back(easy);
  for (CURL* easy : all) remove(easy);
  publishIdle();
}

}  // namespace net
