// Answers of the album, photo list and rendition calls read as those calls read them: any bytes as
// an XML answer, and the same bytes as the body of a picture answer with a Last-Modified string taken
// from their start. Checks what every reading must keep: ids and owners as given, types 0 or 1, a
// next page only after a usable page, and no picture from bytes that are not one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "Classes/core/KLSettings.h"
#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakGetAlbumsTransaction.h"
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"
#include "Classes/service/KLMivlakListAssetsTransaction.h"
#include "Classes/service/KLMivlakSession.h"
#include "Platform/base/FileKeyStore.h"
#include "Platform/base/Preferences.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

struct Client {
  // Neither file exists nor is ever written: the calls only read answers here.
  base::Preferences preferences{"/nonexistent/klmobile-fuzz/Preferences.plist"};
  KLSettings settings{preferences};
  base::FileKeyStore keyStore{"/nonexistent/klmobile-fuzz/keystore"};
  std::shared_ptr<KLXmlParser> parser = std::make_shared<KLXmlParser>();
  std::shared_ptr<KLMivlakSession> session =
      std::make_shared<KLMivlakSession>("api.test", parser, settings, keyStore);
};

bool validType(KLAlbum::Type type) {
  return type == KLAlbum::Type::Album || type == KLAlbum::Type::AlbumGroup;
}

void readAlbumList(Client& client, const KLMivlakResponse& response) {
  KLMivlakGetAlbumsTransaction list("42", client.session, client.parser);
  list.processResponse(response);
  for (const auto& album : list.albums()) {
    check(album->accountID == "42");
    check(validType(album->albumType));
  }
  if (list.hasMorePages()) {
    check(list.pageSize() > 0 && list.pageNumber() >= 0);
    check(list.createNextPageTransaction()->pageNumber() == list.pageNumber() + 1);
  }
}

void readAlbumPage(Client& client, const KLMivlakResponse& response) {
  auto album = std::make_shared<KLAlbum>("href", "8");
  album->accountID = "42";
  album->title = "Before";
  album->albumType = KLAlbum::Type::AlbumGroup;
  KLMivlakGetAlbumTransaction page(album, client.session, client.parser);
  page.processResponse(response);
  check(album->albumID == "8" && album->accountID == "42" && album->href == "href");
  check(validType(album->albumType));
  if (!response.isStatusOK())
    check(album->title == "Before" && album->albumType == KLAlbum::Type::AlbumGroup);
  for (const auto& asset : page.assets()) check(asset->accountID == "42");
}

void readAssetList(Client& client, const KLMivlakResponse& response) {
  KLMivlakListAssetsTransaction list("42", client.session, client.parser);
  list.processResponse(response);
  bool firstFound = !list.firstImageAssetID();
  for (const auto& asset : list.assets()) {
    check(asset->accountID == "42");
    if (!firstFound && asset->assetID) {
      check(asset->assetID == list.firstImageAssetID());
      firstFound = true;
    }
  }
  check(firstFound);
}

void readRendition(Client& client, const KLMivlakResponse& tree, std::span<const uint8_t> bytes) {
  KLMivlakGetThumbnailTransaction fromTree("42", "31", client.session, client.parser);
  fromTree.processResponse(tree);
  check(!fromTree.imageData() && !fromTree.notModified());

  std::string lastModified(reinterpret_cast<const char*>(bytes.data()), std::min<size_t>(bytes.size(), 40));
  auto picture = KLMivlakResponse::withImageData(base::Data(bytes.begin(), bytes.end()), lastModified);
  KLMivlakGetThumbnailTransaction rendition("42", "31", client.session, client.parser);
  rendition.processResponse(*picture);
  bool isJpeg = bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
  check(rendition.imageData().has_value() == isJpeg);
  if (isJpeg) check(rendition.lastModified() == lastModified);
  (void)rendition.lastModifiedDate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Client client;
  std::span<const uint8_t> bytes(data, size);
  KLMivlakResponse response(KLXmlParser::parseXmlData(bytes));
  readAlbumList(client, response);
  readAlbumPage(client, response);
  readAssetList(client, response);
  readRendition(client, response, bytes);
  return 0;
}
