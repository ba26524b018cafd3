// GET /v1.0/version.xml: results/version and results/latest_version (both the --server-version value).
// GET /misc/terms_version.xml (no version segment): the document tos/version with the current
// terms-of-use version. Neither needs a ticket.

#include "tools/devserver/handlers/Routes.h"

namespace devserver {

void addVersionRoutes(Router& router, Service& service) {
  router.add("GET", R"(/v1\.0/version\.xml)", Caller::clientApplication, [&service](const ApiRequest&) {
    return Reply::ok([&](XmlWriter& xml) {
      xml.leaf("version", service.options.serverVersion);
      xml.leaf("latest_version", service.options.serverVersion);
    });
  });
  router.add("GET", R"(/misc/terms_version\.xml)", Caller::clientApplication, [&service](const ApiRequest&) {
    XmlWriter xml;
    xml.open("tos").leaf("version", std::to_string(service.settings.termsVersion())).close();
    return Reply::document(xml);
  });
}

}  // namespace devserver
