// GET /v1.0/version.xml: results/version and results/latest_version (both the --server-version value).
// GET /misc/terms_version.xml (no version segment): the document tos/version with the current
// terms-of-use version. Neither needs a ticket.
// GET /terms_of_use and GET /privacy_policy: the web pages the sign-in and sign-up screens open (no
// client id needed); the terms page names the current version.

#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

Reply webPage(const std::string& title, const std::string& paragraphs) {
  Reply reply;
  reply.contentType = "text/html; charset=utf-8";
  reply.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
               "</title></head><body><h1>" + title + "</h1>" + paragraphs + "</body></html>\n";
  return reply;
}

}  // namespace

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
  router.add("GET", R"(/terms_of_use)", Caller::anyone, [&service](const ApiRequest&) {
    return webPage(
        "Terms of Use",
        "<p>Version " + std::to_string(service.settings.termsVersion()) +
            ".</p><p>This local service keeps the photos you upload on this computer only. It is meant "
            "for trying and testing KLMobile; do not keep anything here that you would miss.</p>");
  });
  router.add("GET", R"(/privacy_policy)", Caller::anyone, [](const ApiRequest&) {
    return webPage(
        "Privacy Policy",
        "<p>This local service stores your name, e-mail address, a salted hash of your password and "
        "your photos in its data folder, and writes the messages it would send to its outbox "
        "folder. Nothing leaves this computer.</p>");
  });
}

}  // namespace devserver
