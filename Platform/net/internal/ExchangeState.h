#pragma once

// What an Exchange shares with the network thread. Internal to Platform/net.

#include <atomic>
#include <string>

#include "Platform/net/Exchange.h"

namespace net {

struct ExchangeState {
  ExchangeState(HttpRequest request, std::string extraCertificatesPath)
      : request(std::move(request)), extraCertificatesPath(std::move(extraCertificatesPath)) {}

  const HttpRequest request;
  const std::string extraCertificatesPath;  // $KLMOBILE_CA_BUNDLE when the exchange started
  // Set on the main thread; the network thread drops the transfer when it sees it.
  std::atomic<bool> cancelled{false};

  // Main thread only.
  ExchangeDelegate* delegate = nullptr;
  Exchange* handle = nullptr;  // cleared when the Exchange is destroyed
  bool ended = false;          // the last event was delivered, or the exchange was cancelled

  bool deliverable() const { return !ended && handle && delegate && !cancelled.load(); }
};

}  // namespace net
