// POST /admin/terms_version.xml with the header X-Admin-Token (the contents of DIR/admin-token) and the
// form field version: makes that the current terms-of-use version. Answers results/tos_version.

#include <httplib.h>

#include "tools/devserver/Crypto.h"
#include "tools/devserver/Form.h"
#include "tools/devserver/Protocol.h"
#include "tools/devserver/Validation.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

// The admin token is compared in constant time before the form is read; any mismatch is refused.
// The new version becomes the terms a created account accepts, and the upper limit for tos_version
// in updates.
Reply setTermsVersion(Service& service, const ApiRequest& request) {
  if (!crypto::constantTimeEquals(request.http.get_header_value(protocol::kAdminTokenHeader),
                                  service.adminToken))
    return Reply::error(ApiError::adminRefused());
  Result<Form> form = Form::fromRequest(request.http);
  if (!form.ok()) return Reply::error(form.error());
  Result<std::string> text = form.value().requiredField("version");
  if (!text.ok()) return Reply::error(text.error());
  std::optional<int64_t> version = validation::parseNonNegative(text.value());
  if (!version)
    return Reply::error(ApiError::invalidField("version", "it must be a number from 0 to 2147483647"));
  service.settings.setTermsVersion(*version);
  return Reply::ok([&](XmlWriter& xml) { xml.leaf("tos_version", std::to_string(*version)); });
}

}  // namespace

// Registered for anyone, so the admin token is the only check on this route.
void addAdminRoutes(Router& router, Service& service) {
  router.add("POST", R"(/admin/terms_version\.xml)", Caller::anyone,
             [&service](const ApiRequest& request) { return setTermsVersion(service, request); });
}

}  // namespace devserver
