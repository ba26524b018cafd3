/*
 * Helpers that the album, photo, rendition and message tests build on top of DevServerTest. Part
 * and multipartBody turn a list of fields into a multipart/form-data body, and pictureBytes makes
 * a real JPEG or PNG to put in a file part. ContentTest::startSignedIn must run first: it starts
 * the server and stores ticket_, which accountURL, get, post, createAlbum and upload all read.
 * listedIDs then pulls the ids out of the XML answers.
 */
#pragma once

// What the album, photo, rendition and message tests share: a signed-in account without albums, forms
// with file parts, pictures made on the spot, and the ids listed in an answer.

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "Platform/gfx/Codecs.h"
#include "tests/devserver/DevServerFixture.h"

namespace dst {

struct Part {
  // A plain field, with no file name and no Content-Type line.
  Part(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}
  Part(std::string name, std::string value, std::string fileName)
      : name(std::move(name)), value(std::move(value)), fileName(std::move(fileName)) {}

  std::string name;
  std::string value;
  std::optional<std::string> fileName;  // a file part when set
  // Written only for file parts, because multipartBody checks fileName before adding the
  // Content-Type line.
  std::string contentType = "image/jpeg";
};

// Each part is "--boundary", a Content-Disposition line (with filename and Content-Type for file
// parts), a blank line, the raw value and CRLF. A closing "--boundary--" line ends the body. An
// empty list gives just the closing line.
inline std::string multipartBody(const std::vector<Part>& parts) {
  std::string body;
  for (const Part& part : parts) {
    body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.fileName) body += "; filename=\"" + *part.fileName + "\"\r\nContent-Type: " + part.contentType;
    body += "\r\n\r\n" + part.value + "\r\n";
  }
  return body + "--" + kBoundary + "--\r\n";
}

// A JPEG or PNG of a horizontal gradient, width × height.
inline std::string pictureBytes(int width, int height, bool png = false) {
  // Four bytes per pixel, matching the Argb32 format given to gfx::Image::create below.
  const size_t stride = static_cast<size_t>(width) * 4;
  auto pixels = std::make_unique<uint8_t[]>(stride * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = pixels.get() + y * stride + x * 4;
      pixel[0] = 255;
      // Integer division ramps the channel from 0 at x=0 towards 255 at the right edge, e.g. width
      // 40, x=20 gives 255*20/40 = 127. The next line does the same down the rows.
      pixel[1] = static_cast<uint8_t>(255 * x / width);
      pixel[2] = static_cast<uint8_t>(255 * y / height);
      pixel[3] = 90;
    }
  auto image =
      gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, {}, true);
  auto bytes = png ? gfx::encodePng(*image) : gfx::encodeJpeg(*image, 0.9f);
  // An empty string stands for a failed encode, so callers see no bytes rather than an exception.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The id attributes of every `element` in the document, in order.
inline std::vector<std::string> listedIDs(const std::string& document, const std::string& element) {
  std::vector<std::string> ids;
  // Matches only when id is the first attribute after the element name, with a single space
  // between them. This keeps "<albums page_number=..." out of a search for "album", because the
  // "s" breaks the match.
  std::regex pattern("<" + element + " id=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), pattern);
       it != std::sregex_iterator(); ++it)
    ids.push_back((*it)[1].str());
  return ids;
}

class ContentTest : public DevServerTest {
 protected:
  // A server with the test seeds and a ticket of nodomain@example.com, an account without albums.
  void startSignedIn(std::vector<std::string> arguments = {}) {
    // The test seed comes first, and any caller arguments follow it.
    arguments.insert(arguments.begin(), {"--seed", "test"});
    start(arguments);
    // This account has no personal URL, which the album tests rely on when they expect no
    // personal_domain.
    ticket_ = signInOK("nodomain@example.com");
  }
  std::string accountURL(const std::string& rest) const {
    // Every path is scoped to the signed-in account, so rest starts with "/", e.g. "/albums.xml".
    return url("/v1.0/accounts/" + ticket_.accountID + rest);
  }
  Response get(const std::string& rest, Headers headers = {}) {
    // The caller's headers come first and the ticket headers are appended. Callers can add headers
    // but cannot replace the ticket.
    for (auto& header : ticket_.headers()) headers.push_back(header);
    return client().get(accountURL(rest), headers);
  }
  // Takes a full URL, unlike get, so tests can post outside the account path. The multipart
  // Content-Type is always added last.
  Response post(const std::string& fullURL, const std::vector<Part>& parts, const Headers& extra = {}) {
    Headers headers = ticket_.headers();
    headers.insert(headers.end(), extra.begin(), extra.end());
    headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
    std::string body = multipartBody(parts);
    return client().send("POST", fullURL, headers, &body);
  }
  std::string createAlbum(const std::string& title, const std::string& type = "album",
                          const std::string& access = "+public", const std::string& parent = "") {
    std::vector<Part> parts = {{"title", title}, {"type", type}, {"acl_read", access}};
    // Top-level albums send no parent_id field at all, rather than an empty one.
    if (!parent.empty()) parts.push_back({"parent_id", parent});
    Response response = post(accountURL("/albums/create.xml"), parts);
    expectOK(response);
    // Returns "" when the answer carries no album id; expectOK has already recorded the failure by
    // then.
    return xmlValue(response.body, "results/album#id").value_or("");
  }
  // The client's upload form: the fixed fields, then the optional ones, then the file.
  std::vector<Part> uploadForm(const std::string& picture, const std::vector<Part>& optional = {}) {
    std::vector<Part> parts = {{"account_id", ticket_.accountID},
                               {"meta[origin]", "Gliffo-Mobile,1.0.0.210"},
                               {"meta[phone_manufacturer]", "Pinebook"},
                               {"meta[phone_os]", "Linux 6.1"},
                               {"content_type", "image/jpeg"}};
    parts.insert(parts.end(), optional.begin(), optional.end());
    // The file part always comes last, after any optional fields, and always carries the file name
    // photo.jpg.
    parts.push_back({"file_data", picture, "photo.jpg"});
    return parts;
  }
  std::string upload(const std::string& picture, const std::vector<Part>& optional = {}) {
    Response response = post(accountURL("/assets/create.xml"), uploadForm(picture, optional));
    expectOK(response);
    // Same contract as createAlbum: the new asset's id, or "" when the answer has none.
    return xmlValue(response.body, "results/asset#id").value_or("");
  }

  Ticket ticket_;
};

}  // namespace dst
