#include "Platform/xml/XmlParser.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "Platform/base/UniqueCPtr.h"

namespace xml {

namespace {

// Carries one parse: turns expat's callbacks into Handler events and enforces the depth limit.
class Session {
 public:
  Session(XML_Parser parser, Handler& handler, const Limits& limits)
      : parser_(parser), handler_(handler), limits_(limits) {}

  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<Session*>(self)->start(name, attributes);
  }
  static void onEnd(void* self, const XML_Char* name) { static_cast<Session*>(self)->end(name); }
  static void onCharacters(void* self, const XML_Char* text, int length) {
    static_cast<Session*>(self)->text(std::string_view(text, static_cast<size_t>(length)));
  }
  static void onCdataStart(void* self) { static_cast<Session*>(self)->inCdata_ = true; }
  static void onCdataEnd(void* self) { static_cast<Session*>(self)->inCdata_ = false; }

  const std::optional<Error>& abortError() const { return abortError_; }

 private:
  void start(const XML_Char* name, const XML_Char** attributes) {
    if (abortError_) return;
    if (++depth_ > limits_.maxDepth) {
      abort("elements nested deeper than " + std::to_string(limits_.maxDepth));
      return;
    }
    attributes_.clear();
    for (const XML_Char** a = attributes; *a; a += 2) attributes_.push_back({a[0], a[1]});
    handler_.startElement(name, attributes_);
  }

  void end(const XML_Char* name) {
    if (abortError_) return;
    --depth_;
    handler_.endElement(name);
  }

  void text(std::string_view text) {
    if (abortError_) return;
    if (inCdata_)
      handler_.cdata(text);
    else
      handler_.characters(text);
  }

  void abort(std::string message) {
    abortError_ =
        Error{std::move(message), XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1};
    XML_StopParser(parser_, XML_FALSE);
  }

  XML_Parser parser_;
  Handler& handler_;
  const Limits& limits_;
  std::vector<Attribute> attributes_;
  int depth_ = 0;
  bool inCdata_ = false;
  std::optional<Error> abortError_;
};

}  // namespace

std::optional<Error> parse(std::string_view document, Handler& handler, const Limits& limits) {
  // No namespace processing: XML_ParserCreate, not XML_ParserCreateNS.
  base::UniqueCPtr<XML_ParserStruct, XML_ParserFree> owner(XML_ParserCreate(nullptr));
  XML_Parser parser = owner.get();
  if (!parser) return Error{"out of memory", 0, 0};

  // Parameter entities and the external DTD subset are never read, and no external entity
  // reference handler is installed, so nothing outside the document is ever loaded.
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, std::max(1.0f, limits.maxAmplification));
  XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, limits.amplificationThreshold);

  Session session(parser, handler, limits);
  XML_SetUserData(parser, &session);
  XML_SetElementHandler(parser, &Session::onStart, &Session::onEnd);
  XML_SetCharacterDataHandler(parser, &Session::onCharacters);
  XML_SetCdataSectionHandler(parser, &Session::onCdataStart, &Session::onCdataEnd);

  // XML_Parse takes an int length: feed very large documents in slices.
  constexpr size_t kSlice = size_t{1} << 30;
  size_t offset = 0;
  XML_Status status = XML_STATUS_OK;
  do {
    size_t length = std::min(kSlice, document.size() - offset);
    bool last = offset + length == document.size();
    status =
        XML_Parse(parser, document.data() + offset, static_cast<int>(length), last ? XML_TRUE : XML_FALSE);
    offset += length;
  } while (status == XML_STATUS_OK && offset < document.size());

  if (session.abortError()) return session.abortError();
  if (status == XML_STATUS_OK) return std::nullopt;
  return Error{XML_ErrorString(XML_GetErrorCode(parser)), XML_GetCurrentLineNumber(parser),
               XML_GetCurrentColumnNumber(parser) + 1};
}

std::optional<Error> parse(std::span<const uint8_t> document, Handler& handler, const Limits& limits) {
  return parse(std::string_view(reinterpret_cast<const char*>(document.data()), document.size()), handler,
               limits);
}

}  // namespace xml
