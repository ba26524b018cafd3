/*
 * A main-thread handle onto an ExchangeState shared with HttpClient. Destroying the handle cancels
 * the exchange and clears the state's `handle` pointer; cancel marks it cancelled, wakes the
 * network thread and reports the end to the client.
 */
#include "Platform/net/Exchange.h"

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"
#include "Platform/net/HttpClient.h"
#include "Platform/net/internal/ExchangeState.h"

namespace net {

Exchange::Exchange(std::shared_ptr<ExchangeState> state) : state_(std::move(state)) {}

Exchange::~Exchange() {
  cancel();
  state_->handle = nullptr;
}

void Exchange::cancel() {
  KL_ASSERT(base::RunLoop::isMainThread());
  // Once ended, cancel does nothing, so the destructor's call after a finished exchange is
  // harmless.
  if (state_->ended) return;
  state_->cancelled = true;
  HttpClient& client = HttpClient::shared();
  client.wakeNetworkThread();
  client.exchangeEnded(*state_);
}

bool Exchange::isRunning() const { return !state_->ended; }

const HttpRequest& Exchange::request() const { return state_->request; }

}  // namespace net
