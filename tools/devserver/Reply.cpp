/*
 * Builds the service's XML envelopes and copies a finished Reply onto an httplib response. ok and
 * error open a results root and pass the writer to document, whose finish closes every element
 * still open.
 */
#include "tools/devserver/Reply.h"

#include <httplib.h>

namespace devserver {

Reply Reply::ok(const std::function<void(XmlWriter&)>& payload) {
  XmlWriter writer;
  writer.open("results", {{"status", "ok"}});
  // An empty payload function leaves results with no children.
  if (payload) payload(writer);
  return document(writer);
}

Reply Reply::document(XmlWriter& writer) {
  Reply reply;
  reply.body = writer.finish();
  return reply;
}

Reply Reply::error(const ApiError& error) {
  XmlWriter writer;
  writer.open("results", {{"status", "fail"}});
  writer.leaf("code", error.code);
  writer.leaf("description", error.description);
  Reply reply = document(writer);
  // The HTTP status comes from the error, and apiErrorCode keeps the envelope code so the request
  // log can show it.
  reply.status = error.httpStatus;
  reply.apiErrorCode = error.code;
  return reply;
}

void Reply::applyTo(httplib::Response& response) const {
  response.status = status;
  for (const auto& [name, value] : headers) response.set_header(name, value);
  if (!contentType.empty() || !body.empty()) response.set_content(body, contentType);
}

}  // namespace devserver
