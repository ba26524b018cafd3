/*
 * Parses multipart/form-data bodies into named parts. Form::parse takes the boundary from the
 * Content-Type parameters and walks the body from delimiter to delimiter. It passes each part's
 * header block to parsePart, which reads Content-Disposition and Content-Type. Every problem
 * becomes an ApiError::badForm result, not an exception. keepMultipartBodyRaw is meant to run on
 * the request first: it moves a multipart Content-Type into a private header and puts
 * application/octet-stream in its place, and fromRequest reads that header back. Fields and files
 * are told apart by whether a part gave a filename parameter.
 */
#include "tools/devserver/Form.h"

#include <httplib.h>
#include <strings.h>

#include <algorithm>

namespace devserver {

namespace {

constexpr const char* kRawContentTypeHeader = "X-Devserver-Original-Content-Type";
// Checked before each part is added, so a form with 1001 parts is rejected.
constexpr size_t kMaximumParts = 1000;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  // Only prefix.size() bytes are compared, so callers that need an exact header name also check
  // the length.
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parameters after the first ";" of a header value: name=value or name="quoted value".
// Returns false when a quoted value is not closed.
bool parseParameters(std::string_view value, std::vector<std::pair<std::string, std::string>>& out) {
  // Parsing starts after the first ';', which skips the main value such as "form-data".
  size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    size_t equals = value.find('=', i);
    // A segment with no '=' ends parsing quietly and keeps the parameters gathered so far.
    if (equals == std::string_view::npos) return true;
    std::string name(trim(value.substr(i, equals - i)));
    // Names are lower-cased so that "Name=" matches the lower-case lookups; values keep their
    // case.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    i = equals + 1;
    std::string parameter;
    if (i < value.size() && value[i] == '"') {
      ++i;
      bool closed = false;
      while (i < value.size()) {
        char c = value[i++];
        // A backslash takes the next character literally, so "a\"b" yields a"b.
        if (c == '\\' && i < value.size()) {
          parameter += value[i++];
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          parameter += c;
        }
      }
      if (!closed) return false;
      // Anything between the closing quote and the next ';' is discarded; npos ends the loop.
      i = value.find(';', i);
    } else {
      size_t end = value.find(';', i);
      // An unquoted value runs to the next ';' or the end and is trimmed: "boundary= abc ;x=1"
      // gives "abc".
      parameter = std::string(
          trim(value.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i)));
      i = end;
    }
    out.emplace_back(std::move(name), std::move(parameter));
  }
  return true;
}

const std::string* findParameter(const std::vector<std::pair<std::string, std::string>>& parameters,
                                 std::string_view name) {
  // On duplicate parameters, the first one wins.
  for (const auto& [key, value] : parameters)
    if (key == name) return &value;
  return nullptr;
}

Result<FormPart> parsePart(std::string_view headerBlock, std::string_view data) {
  FormPart part;
  bool sawDisposition = false;
  while (!headerBlock.empty()) {
    size_t end = headerBlock.find("\r\n");
    std::string_view line = headerBlock.substr(0, end);
    // The last line has no CRLF, so npos takes the rest of the block and empties it.
    headerBlock = end == std::string_view::npos ? std::string_view() : headerBlock.substr(end + 2);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return ApiError::badForm("a part header has no colon");
    std::string_view name = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    // The length check turns the prefix test into an exact, case-insensitive name match; headers
    // other than these two are ignored.
    if (startsWithNoCase(name, "content-disposition") && name.size() == 19) {
      if (!startsWithNoCase(value, "form-data")) return ApiError::badForm("a part is not form-data");
      std::vector<std::pair<std::string, std::string>> parameters;
      if (!parseParameters(value, parameters)) return ApiError::badForm("a quoted parameter is not closed");
      const std::string* fieldName = findParameter(parameters, "name");
      if (!fieldName || fieldName->empty()) return ApiError::badForm("a part has no name");
      part.name = *fieldName;
      // A filename that is present, even an empty one, makes the part a file: field() skips it and
      // file() returns it.
      if (const std::string* fileName = findParameter(parameters, "filename")) part.fileName = *fileName;
      sawDisposition = true;
    } else if (startsWithNoCase(name, "content-type") && name.size() == 12) {
      part.contentType = std::string(value);
    }
  }
  // A part without headers also ends here, since it cannot have given a name.
  if (!sawDisposition) return ApiError::badForm("a part has no Content-Disposition header");
  part.data = std::string(data);
  return part;
}

}  // namespace

Result<Form> Form::parse(std::string_view contentType, std::string_view body) {
  if (!startsWithNoCase(trim(contentType), "multipart/form-data"))
    return ApiError::badForm("the body is not multipart/form-data");
  std::vector<std::pair<std::string, std::string>> parameters;
  if (!parseParameters(contentType, parameters))
    return ApiError::badForm("the Content-Type header is malformed");
  const std::string* boundary = findParameter(parameters, "boundary");
  // Boundaries longer than 70 characters are refused, as are empty ones.
  if (!boundary || boundary->empty() || boundary->size() > 70)
    return ApiError::badForm("the Content-Type header names no usable boundary");

  const std::string delimiter = "--" + *boundary;
  size_t position;
  // If the body does not start with the delimiter, a preamble may come first, but the delimiter
  // must follow a CRLF.
  if (body.substr(0, delimiter.size()) == delimiter) {
    position = delimiter.size();
  } else {
    size_t first = body.find("\r\n" + delimiter);  // after a preamble
    if (first == std::string_view::npos)
      return ApiError::badForm("the body does not start with the boundary");
    // Position lands just past the delimiter; for boundary "b" and body "--b\r\n…" it is 3.
    position = first + 2 + delimiter.size();
  }

  Form form;
  const std::string nextDelimiter = "\r\n" + delimiter;
  for (;;) {
    // "--" straight after a delimiter ends the form even before any part, so a form with no parts
    // is accepted.
    if (body.substr(position, 2) == "--") return form;  // the closing boundary; the epilogue is ignored
    if (body.substr(position, 2) != "\r\n") return ApiError::badForm("a boundary line is malformed");
    position += 2;
    size_t headersEnd = body.find("\r\n\r\n", position);
    size_t dataStart;
    std::string_view headerBlock;
    // A CRLF straight after the boundary line means an empty header block, which parsePart then
    // rejects for lacking Content-Disposition.
    if (body.substr(position, 2) == "\r\n") {  // a part without headers
      headerBlock = {};
      dataStart = position + 2;
    } else {
      if (headersEnd == std::string_view::npos) return ApiError::badForm("a part's headers do not end");
      headerBlock = body.substr(position, headersEnd - position);
      dataStart = headersEnd + 4;
    }
    // The CRLF before the next delimiter belongs to the delimiter, so it is not part of the data.
    size_t dataEnd = body.find(nextDelimiter, dataStart);
    if (dataEnd == std::string_view::npos) return ApiError::badForm("the closing boundary is missing");
    Result<FormPart> part = parsePart(headerBlock, body.substr(dataStart, dataEnd - dataStart));
    if (!part.ok()) return part.error();
    // Duplicate names are refused whether the parts are fields or files.
    for (const FormPart& earlier : form.parts_)
      if (earlier.name == part.value().name)
        return ApiError::badForm("the field \"" + earlier.name + "\" appears more than once");
    if (form.parts_.size() == kMaximumParts) return ApiError::badForm("the form has too many parts");
    form.parts_.push_back(std::move(part.value()));
    // Position lands just past the delimiter, where either "--" or a CRLF must follow.
    position = dataEnd + nextDelimiter.size();
  }
}

Result<Form> Form::fromRequest(const httplib::Request& request) {
  // The private header is used when keepMultipartBodyRaw set it; otherwise the ordinary
  // Content-Type is read.
  std::string contentType = request.has_header(kRawContentTypeHeader)
                                ? request.get_header_value(kRawContentTypeHeader)
                                : request.get_header_value("Content-Type");
  return parse(contentType, request.body);
}

std::optional<std::string> Form::field(std::string_view name) const {
  for (const FormPart& part : parts_)
    if (part.name == name && !part.fileName) return part.data;
  return std::nullopt;
}

Result<std::string> Form::requiredField(std::string_view name) const {
  // A part with a filename does not count as a field, so it is reported as missing.
  if (std::optional<std::string> value = field(name)) return *value;
  return ApiError::missingField(std::string(name));
}

const FormPart* Form::file(std::string_view name) const {
  for (const FormPart& part : parts_)
    if (part.name == name && part.fileName) return &part;
  return nullptr;
}

void keepMultipartBodyRaw(httplib::Request& request) {
  // The header is erased first, so fromRequest can only see a value set just below.
  request.headers.erase(kRawContentTypeHeader);  // never trust a client's copy of our own header
  auto it = request.headers.find("Content-Type");
  // Requests that are not multipart are left untouched; the prefix check ignores case.
  if (it == request.headers.end() || !startsWithNoCase(it->second, "multipart/")) return;
  std::string original = it->second;
  request.headers.erase(it);
  // Headers are a multimap, so the original entry is erased before the replacement is added;
  // otherwise there would be two Content-Type entries.
  request.headers.emplace("Content-Type", "application/octet-stream");
  request.headers.emplace(kRawContentTypeHeader, original);
}

}  // namespace devserver
