#include "Platform/net/internal/Delivery.h"

#include "Platform/base/RunLoop.h"
#include "Platform/net/HttpClient.h"

namespace net {

namespace {

template <typename Call>
void deliver(const std::shared_ptr<ExchangeState>& state, Call call) {
  if (state->deliverable()) call(*state->delegate, *state->handle);
}

template <typename Call>
void deliverLast(const std::shared_ptr<ExchangeState>& state, Call call) {
  if (!state->deliverable()) return;
  Delivery::endExchange(*state);
  // A running-count observer may have destroyed the exchange.
  if (state->handle) call(*state->delegate, *state->handle);
}

}  // namespace

void Delivery::endExchange(ExchangeState& state) { HttpClient::shared().exchangeEnded(state); }

void Delivery::postResponse(std::shared_ptr<ExchangeState> state, HttpResponseHead head) {
  base::RunLoop::main().post([state = std::move(state), head = std::move(head)] {
    deliver(state, [&](ExchangeDelegate& delegate, Exchange& exchange) {
      delegate.exchangeReceivedResponse(exchange, head);
    });
  });
}

void Delivery::postData(std::shared_ptr<ExchangeState> state, std::string bytes) {
  base::RunLoop::main().post([state = std::move(state), bytes = std::move(bytes)] {
    deliver(state, [&](ExchangeDelegate& delegate, Exchange& exchange) {
      delegate.exchangeReceivedData(exchange, bytes);
    });
  });
}

void Delivery::postSent(std::shared_ptr<ExchangeState> state, int64_t sent, int64_t total) {
  base::RunLoop::main().post([state = std::move(state), sent, total] {
    deliver(state, [&](ExchangeDelegate& delegate, Exchange& exchange) {
      delegate.exchangeSentBytes(exchange, sent, total);
    });
  });
}

void Delivery::postFinished(std::shared_ptr<ExchangeState> state) {
  base::RunLoop::main().post([state = std::move(state)] {
    deliverLast(state,
                [](ExchangeDelegate& delegate, Exchange& exchange) { delegate.exchangeFinished(exchange); });
  });
}

void Delivery::postFailed(std::shared_ptr<ExchangeState> state, TransportError error) {
  base::RunLoop::main().post([state = std::move(state), error = std::move(error)] {
    deliverLast(state, [&](ExchangeDelegate& delegate, Exchange& exchange) {
      delegate.exchangeFailed(exchange, error);
    });
  });
}

}  // namespace net
