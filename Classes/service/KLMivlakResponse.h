#pragma once

// What came back from the service: a document (an XML answer), the bytes of a picture, or
// only an HTTP status (304). Immutable.
//
// An XML answer has the root element results; status="ok" marks success, and a failed call has the
// children code (the service's error code as text) and description. The path queries read values
// out of the document (see KLDocumentPaths.h); the forms without a root use the response's own
// document. What they return points into that document: keep the response while reading it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Classes/service/KLDocument.h"
#include "Platform/base/Value.h"

// The pattern of Last-Modified dates (read with base::dates::parseHTTPDate).
inline constexpr const char* KLMivlakResponseDateFormat = "EEE, dd MMM yyyy HH:mm:ss zzz";

class KLMivlakResponse {
 public:
  using Tree = std::shared_ptr<const KLDocument>;

  // A tree answer; a null tree (an answer that held no XML) makes a response whose queries all
  // give nothing.
  explicit KLMivlakResponse(Tree parseTree);
  static std::shared_ptr<KLMivlakResponse> withImageData(base::Data imageData,
                                                         std::optional<std::string> lastModified);
  static std::shared_ptr<KLMivlakResponse> withStatusCode(int32_t statusCode);

  const Tree& parseTree() const { return parseTree_; }
  // The root node of the document; nothing for picture and status responses.
  KLDocumentObject root() const;
  const std::optional<base::Data>& imageData() const { return imageData_; }
  const std::optional<std::string>& lastModified() const { return lastModified_; }
  // The HTTP status for a status response; 0 for tree and picture responses.
  int32_t statusCode() const { return statusCode_; }

  // A picture, or a tree whose results element says status="ok".
  bool isStatusOK() const;
  // The text of results/code and results/description, untrimmed; nullopt when absent.
  std::optional<std::string> errorCode() const;
  std::optional<std::string> errorDescription() const;

  KLDocumentObject objectAtPath(std::string_view path) const;
  KLDocumentObject objectAtPath(std::string_view path, KLDocumentObject withRootObject) const;
  std::optional<std::string> stringAtPath(std::string_view path) const;
  std::optional<std::string> stringAtPath(std::string_view path, KLDocumentObject withRootObject) const;
  int32_t intAtPath(std::string_view path) const;
  int32_t intAtPath(std::string_view path, KLDocumentObject withRootObject) const;
  bool boolAtPath(std::string_view path, KLDocumentObject withRootObject) const;
  base::Date dateAtPath(std::string_view path, KLDocumentObject withRootObject) const;
  base::Date offsetDateAtPath(std::string_view path, KLDocumentObject withRootObject) const;

 private:
  KLMivlakResponse() = default;
  std::optional<std::string> stringObjectAtPath(std::string_view path) const;

  Tree parseTree_;
  std::optional<base::Data> imageData_;
  int32_t statusCode_ = 0;
  std::optional<std::string> lastModified_;
};
