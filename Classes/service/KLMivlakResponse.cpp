#include "Classes/service/KLMivlakResponse.h"

#include "Classes/service/KLDocumentPaths.h"

KLMivlakResponse::KLMivlakResponse(Tree parseTree) : parseTree_(std::move(parseTree)) {}

std::shared_ptr<KLMivlakResponse> KLMivlakResponse::withImageData(base::Data imageData,
                                                                  std::optional<std::string> lastModified) {
  std::shared_ptr<KLMivlakResponse> response(new KLMivlakResponse());
  response->imageData_ = std::move(imageData);
  response->lastModified_ = std::move(lastModified);
  return response;
}

std::shared_ptr<KLMivlakResponse> KLMivlakResponse::withStatusCode(int32_t statusCode) {
  std::shared_ptr<KLMivlakResponse> response(new KLMivlakResponse());
  response->statusCode_ = statusCode;
  return response;
}

std::optional<std::string> KLMivlakResponse::stringObjectAtPath(std::string_view path) const {
  auto text = objectAtPath(path).string();
  if (!text) return std::nullopt;
  return std::string(*text);
}

bool KLMivlakResponse::isStatusOK() const {
  if (imageData_) return true;
  return stringObjectAtPath("results#status") == "ok";
}

std::optional<std::string> KLMivlakResponse::errorCode() const {
  return stringObjectAtPath("results/code/@contents");
}

std::optional<std::string> KLMivlakResponse::errorDescription() const {
  return stringObjectAtPath("results/description/@contents");
}

KLDocumentObject KLMivlakResponse::root() const {
  return parseTree_ ? parseTree_->root() : KLDocumentObject();
}

KLDocumentObject KLMivlakResponse::objectAtPath(std::string_view path) const {
  return KLDocumentPaths::objectAtPath(path, root());
}

KLDocumentObject KLMivlakResponse::objectAtPath(std::string_view path,
                                                KLDocumentObject withRootObject) const {
  return KLDocumentPaths::objectAtPath(path, withRootObject);
}

std::optional<std::string> KLMivlakResponse::stringAtPath(std::string_view path) const {
  return KLDocumentPaths::stringAtPath(path, root());
}

std::optional<std::string> KLMivlakResponse::stringAtPath(std::string_view path,
                                                          KLDocumentObject withRootObject) const {
  return KLDocumentPaths::stringAtPath(path, withRootObject);
}

int32_t KLMivlakResponse::intAtPath(std::string_view path) const {
  return KLDocumentPaths::intAtPath(path, root());
}

int32_t KLMivlakResponse::intAtPath(std::string_view path, KLDocumentObject withRootObject) const {
  return KLDocumentPaths::intAtPath(path, withRootObject);
}

bool KLMivlakResponse::boolAtPath(std::string_view path, KLDocumentObject withRootObject) const {
  return KLDocumentPaths::boolAtPath(path, withRootObject);
}

base::Date KLMivlakResponse::dateAtPath(std::string_view path, KLDocumentObject withRootObject) const {
  return KLDocumentPaths::dateAtPath(path, withRootObject);
}

base::Date KLMivlakResponse::offsetDateAtPath(std::string_view path, KLDocumentObject withRootObject) const {
  return KLDocumentPaths::offsetDateAtPath(path, withRootObject);
}
