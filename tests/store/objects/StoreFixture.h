#pragma once

// The stores over a signed-in session whose service is a FakeTransport, with caches in a folder of
// their own.

#include <memory>
#include <string>

#include "Classes/store/objects/KLAccountStore.h"
#include "Classes/store/objects/KLAlbumStore.h"
#include "Classes/store/objects/KLImageStore.h"
#include "tests/service/SessionFixture.h"
#include "tests/store/StoreTestSupport.h"

namespace klt {

class StoreTest : public SessionTest {
 protected:
  StoreTest() {
    signIn();
    database_ = std::make_shared<KLDatabase>(cacheDir_.file("Cache.db"));
  }

  std::unique_ptr<KLImageStore> makeImageStore() {
    return std::make_unique<KLImageStore>(
        session_, parser_,
        std::make_unique<KLMemoryCache>(std::make_unique<KLDiskCache>(cacheDir_.file("Cache"))));
  }
  std::unique_ptr<KLAlbumStore> makeAlbumStore() {
    return std::make_unique<KLAlbumStore>(session_, parser_, database_, cacheDir_.file("Cache"));
  }
  std::unique_ptr<KLAccountStore> makeAccountStore() {
    return std::make_unique<KLAccountStore>(session_, parser_, database_, cacheDir_.file("Cache"));
  }

  // A JPEG rendition answer.
  static FakeAnswer picture(int width, int height,
                            const std::string& lastModified = "Mon, 07 Dec 2026 10:00:00 GMT") {
    base::Data bytes = jpegPicture(width, height);
    return {200,
            "image/jpeg",
            std::string(bytes.begin(), bytes.end()),
            {{"Last-Modified", lastModified}},
            std::nullopt};
  }
  // Paths of the requests made so far that contain part.
  std::vector<std::string> requestsFor(const std::string& part) const {
    std::vector<std::string> found;
    for (const std::string& path : transport_.paths())
      if (path.find(part) != std::string::npos) found.push_back(path);
    return found;
  }
  std::string header(size_t exchange, const std::string& name) const {
    for (const auto& h : transport_.exchanges()[exchange]->request.headers)
      if (h.name == name) return h.value;
    return "";
  }

  TempDir cacheDir_;
  std::shared_ptr<KLDatabase> database_;
};

}  // namespace klt
