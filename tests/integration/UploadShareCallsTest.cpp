// The upload, album-cover and share-message calls against the local service, signed in as the demo
// account: what the service kept of each form, read back through its own answers and its outbox.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakCreateAssetTransaction.h"
#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakSendMessageTransaction.h"
#include "Classes/service/KLMivlakUpdateAlbumTransaction.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/ServiceFixture.h"

namespace {

// A GET of any path under "v1.0/", to read what the service answers about albums and photos.
class FetchTransaction : public KLMivlakTransaction {
 public:
  FetchTransaction(std::string path, std::shared_ptr<KLMivlakSession> session,
                   std::shared_ptr<KLXmlParser> parser)
      : KLMivlakTransaction(std::move(session), std::move(parser)), path_(std::move(path)) {}
  std::unique_ptr<KLMivlakRequest> createRequest() override {
    return KLMivlakRequest::withPartialURL(path_, *session());
  }

 private:
  std::string path_;
};

// A JPEG of width × height in one colour.
base::Data jpegBytes(int width, int height) {
  const size_t stride = static_cast<size_t>(width) * 4;
  auto pixels = std::make_unique<uint8_t[]>(stride * height);
  for (size_t i = 0; i < stride * height; i += 4) {
    pixels[i] = 255;
    pixels[i + 1] = 40;
    pixels[i + 2] = 120;
    pixels[i + 3] = 200;
  }
  auto image =
      gfx::Image::create(std::move(pixels), {width, height, stride, gfx::PixelFormat::Argb32}, {}, true);
  return *gfx::encodeJpeg(*image, 0.9f);
}

// An outbox file: its "name: value" lines in order, and the body after the empty line.
struct OutboxMessage {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  std::optional<std::string> field(const std::string& name) const {
    for (const auto& [key, value] : fields)
      if (key == name) return value;
    return std::nullopt;
  }
};

OutboxMessage readOutboxFile(const std::string& path) {
  std::string text = klt::readTextFile(path);
  OutboxMessage message;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos && end != at; at = end + 1) {
    std::string line = text.substr(at, end - at);
    size_t colon = line.find(": ");
    message.fields.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  message.body = text.substr(at + 1);
  return message;
}

class UploadShareCallsTest : public klt::ServiceIntegrationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(signInFromForm("demo@example.com", "demo1234"), std::nullopt);
    account_ = *session_->accountID();
    auto albums = fetch("accounts/" + account_ + "/albums.xml?page_number=0");
    ASSERT_TRUE(albums->success());
    for (KLDocumentObject node : albums->response()->objectAtPath("results/albums/@children"))
      albumIDs_[*albums->response()->stringAtPath("album/title/@contents", node)] =
          *albums->response()->stringAtPath("album#id", node);
  }

  // Runs a call through the session's queue until it delivered its outcome.
  template <typename Call>
  std::shared_ptr<Call> run(std::shared_ptr<Call> call) {
    bool called = false;
    call->setTarget(this, "done", [&](KLMivlakTransaction&) { called = true; });
    call->schedule();
    EXPECT_TRUE(runUntil([&] { return called; }));
    return call;
  }
  std::shared_ptr<FetchTransaction> fetch(const std::string& path) {
    return run(std::make_shared<FetchTransaction>(path, session_, parser_));
  }
  std::shared_ptr<KLMivlakCreateAssetTransaction> upload(KLImageMetadata metadata,
                                                         std::optional<std::string> albumTitle,
                                                         base::Data bytes = jpegBytes(48, 32)) {
    auto call = std::make_shared<KLMivlakCreateAssetTransaction>(
        account_, std::move(bytes), std::move(metadata), "IMG_0042.jpg", session_, parser_);
    if (albumTitle) call->setAlbum(std::make_shared<KLAlbum>(std::nullopt, albumIDs_.at(*albumTitle)));
    return run(call);
  }
  // The photo as the account's photo list shows it, as element name -> text ("meta/caption" too).
  std::map<std::string, std::string> listedPhoto(const std::string& assetID) {
    auto list = fetch("accounts/" + account_ + "/assets.xml?page_number=0&page_size=100");
    EXPECT_TRUE(list->success());
    const KLMivlakResponse& answer = *list->response();
    std::map<std::string, std::string> photo;
    for (KLDocumentObject node : answer.objectAtPath("results/assets/@children")) {
      if (answer.stringAtPath("asset#id", node) != assetID) continue;
      for (const char* name : {"file_name", "width", "height"})
        photo[name] = answer.stringAtPath(std::string("asset/") + name + "/@contents", node).value_or("");
      for (KLDocumentObject field : answer.objectAtPath("asset/meta/@children", node))
        photo["meta/" + std::string(field.elementName())] = std::string(*field.entry("@contents").string());
    }
    return photo;
  }
  // The album's own fields and its photos' ids, as the client's album fetch reads them.
  struct AlbumSeen {
    std::string cover;
    int32_t count = 0;
    std::vector<std::string> assetIDs;
  };
  AlbumSeen album(const std::string& title) {
    auto page =
        std::make_shared<KLMivlakGetAlbumTransaction>(account_, albumIDs_.at(title), session_, parser_);
    page->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AssetIDs);
    EXPECT_TRUE(run(page)->success());
    AlbumSeen seen{page->album()->thumbnailAssetID.value_or(""), page->album()->assetCount, {}};
    for (const auto& asset : page->assets()) seen.assetIDs.push_back(asset->assetID.value_or(""));
    return seen;
  }
  std::vector<std::string> outboxFiles() const {
    std::vector<std::string> files;
    std::error_code noFolderYet;
    for (const auto& entry : std::filesystem::directory_iterator(server_.dataDir() + "/outbox", noFolderYet))
      files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::shared_ptr<KLAccount> sender() {
    auto account = std::make_shared<KLAccount>(account_);
    account->personalDomain = "demo";
    account->firstName = "Demo";
    return account;
  }

  std::string account_;
  std::map<std::string, std::string> albumIDs_;  // title -> id
};

TEST_F(UploadShareCallsTest, UploadsKeepEveryFieldAndLandInTheirAlbum) {
  const KLDeviceDescription& device = KLDeviceDescription::current();
  const std::map<std::string, std::string> clientFields = {
      {"meta/origin", "Gliffo-Mobile,1.0.0.210"},
      {"meta/phone_manufacturer", device.model},
      {"meta/phone_os", device.systemName + " " + device.systemVersion}};

  AlbumSeen waterBefore = album("Water");
  auto bare = upload({}, std::nullopt, jpegBytes(40, 30));
  ASSERT_TRUE(bare->success()) << bare->apiError().value_or("") << bare->apiErrorDescription().value_or("");
  ASSERT_TRUE(bare->assetID());
  std::map<std::string, std::string> expected = clientFields;
  expected.insert({{"file_name", "IMG_0042.jpg"}, {"width", "40"}, {"height", "30"}});
  EXPECT_EQ(listedPhoto(*bare->assetID()), expected);

  auto described = upload({{KLImageMetadataDescription, "Tram 28 at dusk"},
                           {KLImageMetadataTags, "lisbon tram"},
                           {KLImageMetadataLatitude, "38.7223"},
                           {KLImageMetadataLongitude, "-9.1393"}},
                          "Water");
  ASSERT_TRUE(described->success()) << described->apiErrorDescription().value_or("");
  expected = clientFields;
  expected.insert({{"file_name", "IMG_0042.jpg"},
                   {"width", "48"},
                   {"height", "32"},
                   {"meta/caption", "Tram 28 at dusk"},
                   {"meta/title", "lisbon tram"},
                   {"meta/coordinate_latitude", "38.7223"},
                   {"meta/coordinate_longitude", "-9.1393"}});
  EXPECT_EQ(listedPhoto(*described->assetID()), expected);

  AlbumSeen water = album("Water");
  EXPECT_EQ(water.count, waterBefore.count + 1);
  EXPECT_EQ(std::count(water.assetIDs.begin(), water.assetIDs.end(), *described->assetID()), 1);
  EXPECT_EQ(std::count(water.assetIDs.begin(), water.assetIDs.end(), *bare->assetID()), 0);
  EXPECT_EQ(water.cover, waterBefore.cover) << "an upload leaves the cover alone";
  EXPECT_TRUE(delegate_.apiErrors.empty());
}

TEST_F(UploadShareCallsTest, RefusedUploadsAreFailedCallsWithTheServicesCode) {
  struct Case {
    const char* label;
    KLImageMetadata metadata;
    std::optional<std::string> album;
    base::Data bytes;
    std::string code;
  } cases[] = {
      {"not a picture", {}, std::nullopt, base::Data{'n', 'o', 'p', 'e'}, "142"},
      {"a group", {}, "Nature", jpegBytes(8, 8), "104"},
      {"latitude off the globe", {{KLImageMetadataLatitude, "91"}}, std::nullopt, jpegBytes(8, 8), "104"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto call = upload(c.metadata, c.album, c.bytes);
    EXPECT_FALSE(call->success());
    EXPECT_EQ(call->apiError(), c.code);
    EXPECT_EQ(call->assetID(), std::nullopt);
  }
  auto unknownAlbum = std::make_shared<KLMivlakCreateAssetTransaction>(
      account_, jpegBytes(8, 8), KLImageMetadata{}, "a.jpg", session_, parser_);
  unknownAlbum->setAlbum(std::make_shared<KLAlbum>(std::nullopt, std::string("999999")));
  EXPECT_EQ(run(unknownAlbum)->apiError(), "140");
  EXPECT_EQ(delegate_.apiErrors, (std::vector<std::string>{"142", "104", "104", "140"}))
      << "each refusal is shown once";
}

TEST_F(UploadShareCallsTest, TheCoverUpdateIsSeenByTheNextAlbumFetch) {
  // A photo outside every album becomes the first photo and the cover of Landscapes.
  auto photo = upload({}, std::nullopt);
  ASSERT_TRUE(photo->success());
  AlbumSeen before = album("Landscapes");
  ASSERT_NE(before.cover, *photo->assetID());

  auto update = std::make_shared<KLMivlakUpdateAlbumTransaction>(account_, albumIDs_.at("Landscapes"),
                                                                 session_, parser_);
  update->setThumbnailAssetID(*photo->assetID());
  EXPECT_TRUE(run(update)->success()) << update->apiErrorDescription().value_or("");
  AlbumSeen after = album("Landscapes");
  EXPECT_EQ(after.cover, *photo->assetID());
  EXPECT_EQ(after.count, before.count + 1);

  // Without a cover nothing changes; unknown albums and photos are failed calls.
  auto plain = std::make_shared<KLMivlakUpdateAlbumTransaction>(account_, albumIDs_.at("Landscapes"),
                                                                session_, parser_);
  EXPECT_TRUE(run(plain)->success());
  EXPECT_EQ(album("Landscapes").cover, *photo->assetID());
  auto noAlbum = std::make_shared<KLMivlakUpdateAlbumTransaction>(account_, "999999", session_, parser_);
  EXPECT_EQ(run(noAlbum)->apiError(), "140");
  auto noPhoto =
      std::make_shared<KLMivlakUpdateAlbumTransaction>(account_, albumIDs_.at("Water"), session_, parser_);
  noPhoto->setThumbnailAssetID("999999");
  EXPECT_EQ(run(noPhoto)->apiError(), "141");
  EXPECT_FALSE(noPhoto->success());
}

TEST_F(UploadShareCallsTest, AlbumAndPhotoSharesReachTheOutboxAsSent) {
  const std::vector<std::string> to = {"ana@example.com", "rui@example.org"};
  const std::string thumbs = "http://" + server_.address() + "/home_" + account_ + "/mirel-vy-thumbnails/";
  AlbumSeen landscapes = album("Landscapes");
  ASSERT_FALSE(landscapes.cover.empty());

  auto shared = std::make_shared<KLAlbum>(std::nullopt, albumIDs_.at("Landscapes"));
  shared->accountID = account_;
  shared->thumbnailAssetID = landscapes.cover;
  auto albumShare = std::make_shared<KLMivlakSendMessageTransaction>(to, sender(), shared, session_, parser_);
  albumShare->setMessage("Look at these.\nSee you soon!");
  ASSERT_TRUE(run(albumShare)->success()) << albumShare->apiErrorDescription().value_or("");
  std::vector<std::string> files = outboxFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string albumFile = files[0];
  OutboxMessage albumMessage = readOutboxFile(albumFile);

  auto photo = std::make_shared<KLAsset>(std::nullopt, landscapes.assetIDs.at(0));
  photo->accountID = account_;
  auto photoShare = std::make_shared<KLMivlakSendMessageTransaction>(to, sender(), photo, session_, parser_);
  photoShare->setMessage("One photo.\n");
  ASSERT_TRUE(run(photoShare)->success()) << photoShare->apiErrorDescription().value_or("");
  files = outboxFiles();
  ASSERT_EQ(files.size(), 2u);
  OutboxMessage photoMessage = readOutboxFile(files[0] == albumFile ? files[1] : files[0]);

  const std::vector<std::pair<std::string, std::string>> common = {
      {"api_version", "v1.0"},
      {"account_id", account_},
      {"template_id", ""},
      {"service", "email"},
      {"to", "ana@example.com,rui@example.org"},
      {"meta[MESSAGE_BODY]", ""},
      {"meta[FULL_APP_PATH]", KLMivlakWebApplicationURL},
      {"meta[HTML_DIR_PATH]", KLMivlakWebSiteURL},
      {"meta[USERNAME]", "demo"},
      {"meta[FRIENDLY_LINK]", "demo"},
      {"meta[TRACKINGID]", "ELSNR"},
      {"meta[WF]", "share"},
      {"meta[SENT_FROM]", "Demo"}};
  auto expected = common;
  expected[2].second = "vy_album_share";
  expected[5].second = "Look at these.\\r\\nSee you soon!";
  expected.emplace_back("meta[GALLERY_ID]", albumIDs_.at("Landscapes"));
  expected.emplace_back("meta[THUMB_LINK]", thumbs + landscapes.cover + "/256.jpg");
  EXPECT_EQ(albumMessage.fields, expected);
  EXPECT_EQ(albumMessage.body, "Look at these.\r\nSee you soon!");

  expected = common;
  expected[2].second = "vy_photo_share";
  expected[5].second = "One photo.\\r\\n";
  expected.emplace_back("meta[THUMB_LINK]", thumbs + photo->assetID.value() + "/256.jpg");
  expected.emplace_back("meta[ITEM_LINK]", thumbs + photo->assetID.value() + "/1024.jpg");
  EXPECT_EQ(photoMessage.fields, expected);
  EXPECT_EQ(photoMessage.body, "One photo.\r\n");
}

TEST_F(UploadShareCallsTest, SharesTheServiceRefusesAreFailedCallsAndWriteNothing) {
  auto unknown = std::make_shared<KLAlbum>(std::nullopt, std::string("999999"));
  unknown->accountID = account_;
  unknown->thumbnailAssetID = "1";
  auto unknownAlbum = std::make_shared<KLMivlakSendMessageTransaction>(
      std::vector<std::string>{"ana@example.com"}, sender(), unknown, session_, parser_);
  EXPECT_EQ(run(unknownAlbum)->apiError(), "140");

  auto badRecipient = std::make_shared<KLMivlakSendMessageTransaction>(
      std::vector<std::string>{"ana@example.com", "rui"}, sender(),
      std::make_shared<KLAsset>(std::nullopt, std::string("1")), session_, parser_);
  badRecipient->asset()->accountID = account_;
  EXPECT_EQ(run(badRecipient)->apiError(), "104");

  // Without a ticket the service refuses the call.
  session_->setTicket(std::nullopt);
  auto noTicket = std::make_shared<KLMivlakSendMessageTransaction>(
      std::vector<std::string>{"ana@example.com"}, sender(),
      std::make_shared<KLAsset>(std::nullopt, std::string("1")), session_, parser_);
  noTicket->asset()->accountID = account_;
  bool called = false;
  noTicket->setTarget(this, "done", [&](KLMivlakTransaction&) { called = true; });
  noTicket->execute();
  ASSERT_TRUE(runUntil([&] { return called; }));
  EXPECT_FALSE(noTicket->success());
  EXPECT_EQ(noTicket->apiError(), "110");
  EXPECT_TRUE(outboxFiles().empty());
}

}  // namespace
