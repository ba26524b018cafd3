// Picture renditions of a photo; ticket of the account.
//   GET /v1.0/accounts/ID/assets/AID/renditions/SIZE.jpg   SIZE from 16 to 2048: a JPEG whose longer side
//       is SIZE, with Last-Modified (the photo's upload time, so the same on every answer). An
//       If-Modified-Since not older than that answers 304 without a body; a single Range "bytes=A-B",
//       "A-" or "-N" answers 206 with Content-Range (416 with the envelope when outside the file).

#include <httplib.h>

#include <charconv>
#include <ctime>

#include "tools/devserver/Authentication.h"
#include "tools/devserver/handlers/Routes.h"

namespace devserver {

namespace {

std::string httpDate(int64_t seconds) {
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

std::optional<int64_t> parseHttpDate(const std::string& text) {
  std::tm utc{};
  const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  if (!end || *end != '\0') return std::nullopt;
  return static_cast<int64_t>(timegm(&utc));
}

std::optional<size_t> parseNumber(std::string_view text) {
  size_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct ByteRange {
  size_t first = 0;
  size_t last = 0;  // inclusive
};

// One range of "bytes=A-B", "bytes=A-" or "bytes=-N" within a body of `size` bytes; nullopt when it is
// malformed (the header is then ignored) and an empty range when it lies outside the body.
std::optional<std::optional<ByteRange>> parseRange(const std::string& header, size_t size) {
  const std::string prefix = "bytes=";
  if (header.rfind(prefix, 0) != 0) return std::nullopt;
  std::string_view range = std::string_view(header).substr(prefix.size());
  if (range.find(',') != std::string_view::npos) return std::nullopt;  // several ranges: the whole file
  size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view firstText = range.substr(0, dash), lastText = range.substr(dash + 1);
  if (firstText.empty()) {
    std::optional<size_t> suffix = parseNumber(lastText);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return std::optional<ByteRange>();
    return std::optional<ByteRange>(ByteRange{size - std::min(*suffix, size), size - 1});
  }
  std::optional<size_t> first = parseNumber(firstText);
  std::optional<size_t> last = lastText.empty() ? std::optional<size_t>(SIZE_MAX) : parseNumber(lastText);
  if (!first || !last || *last < *first) return std::nullopt;
  if (*first >= size) return std::optional<ByteRange>();
  return std::optional<ByteRange>(ByteRange{*first, std::min(*last, size - 1)});
}

Reply getRendition(Service& service, const ApiRequest& request) {
  Result<Account> account = requireTicketFor(service, request.http, request.captures[0]);
  if (!account.ok()) return Reply::error(account.error());
  std::optional<int64_t> assetID = parseAccountID(request.captures[1]);
  std::optional<Asset> asset = assetID ? service.assets.find(account.value().id, *assetID) : std::nullopt;
  if (!asset) return Reply::error(ApiError::assetNotFound());
  std::optional<int64_t> size = parseAccountID(request.captures[2]);
  if (!size || *size < Renditions::kSmallestSize || *size > Renditions::kLargestSize)
    return Reply::error(ApiError::invalidField("size", "renditions are 16 to 2048 pixels"));

  const std::string lastModified = httpDate(asset->createdAt);
  if (request.http.has_header("If-Modified-Since")) {
    std::optional<int64_t> since = parseHttpDate(request.http.get_header_value("If-Modified-Since"));
    if (since && *since >= asset->createdAt) {
      Reply reply;
      reply.status = 304;
      reply.contentType.clear();
      reply.headers.emplace_back("Last-Modified", lastModified);
      return reply;
    }
  }
  std::optional<std::vector<uint8_t>> bytes =
      service.renditions.jpeg(asset->id, service.assets.originalPath(*asset), static_cast<int>(*size));
  if (!bytes) return Reply::error(ApiError::internal());

  Reply reply;
  reply.contentType = "image/jpeg";
  reply.headers.emplace_back("Last-Modified", lastModified);
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  reply.body.assign(bytes->begin(), bytes->end());
  if (request.http.has_header("Range")) {
    if (auto range = parseRange(request.http.get_header_value("Range"), reply.body.size())) {
      if (!*range) {
        Reply refused = Reply::error(ApiError::rangeNotSatisfiable());
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(reply.body.size()));
        return refused;
      }
      const ByteRange& part = **range;
      reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(part.first) + "-" +
                                                      std::to_string(part.last) + "/" +
                                                      std::to_string(reply.body.size()));
      reply.body = reply.body.substr(part.first, part.last - part.first + 1);
      reply.status = 206;
    }
  }
  return reply;
}

}  // namespace

void addRenditionRoutes(Router& router, Service& service) {
  router.add("GET", R"(/v1\.0/accounts/([^/]+)/assets/([^/]+)/renditions/([^/.]+)\.jpg)",
             Caller::clientApplication,
             [&service](const ApiRequest& request) { return getRendition(service, request); });
}

}  // namespace devserver
