#pragma once

// How the network thread hands an exchange's events to the main run loop. Internal to
// Platform/net. Any thread; each event reaches the delegate only if the exchange has neither ended
// nor been cancelled by the time the loop runs it.

#include <memory>
#include <string>

#include "Platform/net/internal/ExchangeState.h"

namespace net {

struct Delivery {
  static void postResponse(std::shared_ptr<ExchangeState> state, HttpResponseHead head);
  static void postData(std::shared_ptr<ExchangeState> state, std::string bytes);
  static void postSent(std::shared_ptr<ExchangeState> state, int64_t sent, int64_t total);
  static void postFinished(std::shared_ptr<ExchangeState> state);
  static void postFailed(std::shared_ptr<ExchangeState> state, TransportError error);
  // Main thread: counts the exchange out before its last event.
  static void endExchange(ExchangeState& state);
};

}  // namespace net
