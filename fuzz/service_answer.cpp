// Answers of the service as the client reads them: the response built from arbitrary bytes, its
// envelope and the values the account and version calls read, and the network log's masking of
// credentials in the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "Classes/service/KLMivlakResponse.h"
#include "Classes/service/KLNetworkLog.h"
#include "Classes/service/KLXmlParser.h"

namespace {

// Every "<name>" left in the masked text is followed by the mask.
void checkMasked(const std::string& masked, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  for (size_t at = masked.find(open); at != std::string::npos; at = masked.find(open, at + 1))
    if (masked.compare(at + open.size(), KLNetworkLog::kMask.size(), KLNetworkLog::kMask) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  KLMivlakResponse response(KLXmlParser::parseXmlData(std::span<const uint8_t>(data, size)));
  bool ok = response.isStatusOK();
  auto code = response.errorCode();
  auto description = response.errorDescription();
  if (!response.parseTree() && (ok || code || description)) std::abort();
  for (const char* path :
       {"results/ticket/auth_ticket/@contents", "results/account/personal_domain/@contents",
        "results/account/tos_version/@contents", "tos/version/@contents", "results/albums/@children"}) {
    (void)response.objectAtPath(path);
    (void)response.stringAtPath(path);
    (void)response.intAtPath(path);
  }

  std::string masked = KLNetworkLog::maskElements(bytes, {"auth_ticket", "auth_ticket_nonce", "password"});
  checkMasked(masked, "auth_ticket");
  checkMasked(masked, "auth_ticket_nonce");
  checkMasked(masked, "password");
  (void)KLNetworkLog::textOrNull(masked);
  return 0;
}
