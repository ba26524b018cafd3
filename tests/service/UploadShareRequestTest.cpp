// The upload, album-cover and share-message calls on the wire: their forms byte for byte and field by
// field, what they read back, and values that would break a form.

#include <gtest/gtest.h>

#include "Classes/service/KLDeviceDescription.h"
#include "Classes/service/KLMivlakCreateAssetTransaction.h"
#include "Classes/service/KLMivlakSendMessageTransaction.h"
#include "Classes/service/KLMivlakUpdateAlbumTransaction.h"
#include "tests/service/SessionFixture.h"

namespace {

using klt::FakeAnswer;
using Fields = std::vector<std::pair<std::string, std::string>>;

// formFields matches this boundary literally, so it must be the one the client writes; tests also
// put it inside values to see those values refused.
const std::string kBoundary = "Qx7TpLm2Vb9RkZw4Hs8JcYn3Fd6GaEu1Ko_iWrBt";

// The parts of a multipart body as (name, value) pairs, read strictly: every part must have the form
// the client writes, and the body must end with the closing boundary. A file part's name gets
// "; filename=..." appended.
Fields formFields(const std::string& body) {
  Fields fields;
  const std::string open = "--" + kBoundary + "\r\n";
  const std::string separator = "\r\n--" + kBoundary;
  size_t at = 0;
  // Each pass reads one part that opens with the boundary line. The loop stops at the first text
  // that is not such a line, which must then be the closing boundary.
  while (body.compare(at, open.size(), open) == 0) {
    at += open.size();
    size_t headEnd = body.find("\r\n\r\n", at);
    // Problems come back as a single pseudo-field naming them, so the EXPECT_EQ against the
    // expected list fails and prints what went wrong.
    if (headEnd == std::string::npos) return {{"malformed head", body.substr(at)}};
    std::string head = body.substr(at, headEnd - at);
    const std::string disposition = "Content-Disposition: form-data; name=\"";
    if (head.rfind(disposition, 0) != 0) return {{"malformed disposition", head}};
    // Quotes are dropped from the name and any filename, so a file part reads as "file_data;
    // filename=IMG_0001.jpg".
    std::string name = head.substr(disposition.size());
    std::erase(name, '"');
    // Only a file part may carry a second header, and only this exact Content-Type; any other
    // extra header line is reported.
    size_t fileHeader = name.find("\r\nContent-Type: application/octet-stream");
    if (fileHeader != std::string::npos)
      name.erase(fileHeader);
    else if (name.find("\r\n") != std::string::npos)
      return {{"extra header", head}};
    // The value runs up to the next CRLF followed by two dashes and the boundary. A value
    // containing that sequence would therefore split into another part here.
    size_t valueEnd = body.find(separator, headEnd + 4);
    if (valueEnd == std::string::npos) return {{"unterminated value", name}};
    fields.emplace_back(name, body.substr(headEnd + 4, valueEnd - headEnd - 4));
    // Skips the CRLF so at points to the next part's opening line or to the closing boundary.
    at = valueEnd + 2;
  }
  // Whatever follows the last part must be exactly the closing boundary plus CRLF; anything else
  // is appended as a "malformed end" field.
  if (body.substr(at) != "--" + kBoundary + "--\r\n") fields.emplace_back("malformed end", body.substr(at));
  return fields;
}

// Points the session at a host with a port and signs in without any network, so every URL below
// carries api.example.test:8443 and account 42.
class UploadShareRequestTest : public klt::SessionTest {
 protected:
  UploadShareRequestTest() {
    session_->setServerAddress("api.example.test:8443");
    signIn();
  }

  // Builds, but does not run, an upload of jpeg_ for account 42. createRequest on the result gives
  // the request alone, while run sends it.
  std::shared_ptr<KLMivlakCreateAssetTransaction> upload(KLImageMetadata metadata,
                                                         const std::string& fileName,
                                                         std::shared_ptr<KLAlbum> album) {
    auto call = std::make_shared<KLMivlakCreateAssetTransaction>("42", jpeg_, std::move(metadata), fileName,
                                                                 session_, parser_);
    call->setAlbum(std::move(album));
    return call;
  }

  // Runs a call over the fake transport until it delivered its outcome.
  void run(const std::shared_ptr<KLMivlakTransaction>& call) {
    bool called = false;
    // run returns only after this target fired, or fails the test when the loop times out first.
    call->setTarget(this, "done", [&](KLMivlakTransaction&) { called = true; });
    call->execute();
    ASSERT_TRUE(runUntil([&] { return called; }));
  }

  std::shared_ptr<KLAccount> sender() {
    auto account = std::make_shared<KLAccount>(std::string("42"));
    account->personalDomain = "porto";
    account->firstName = "Ana";
    return account;
  }

  // The file bytes. jpegText_ holds the same bytes as a string for comparison with the parsed file
  // value.
  const base::Data jpeg_{0xFF, 0xD8, 0xFF, 0xE0, 0x0D, 0x0A, '-', '-', 0x00, 0xFF, 0xD9};
  const std::string jpegText_{jpeg_.begin(), jpeg_.end()};
};

TEST_F(UploadShareRequestTest, UploadFormIsTheFixedFieldsThenTheOptionalOnesThenTheFile) {
  const KLDeviceDescription& device = KLDeviceDescription::current();
  // Always sent, in this order, before any optional field. The phone fields depend on the running
  // device, so the test reads them from KLDeviceDescription::current.
  const Fields fixed = {{"account_id", "42"},
                        {"meta[origin]", "Gliffo-Mobile,1.0.0.210"},
                        {"meta[phone_manufacturer]", device.model},
                        {"meta[phone_os]", device.systemName + " " + device.systemVersion},
                        {"content_type", "image/jpeg"}};
  auto album = std::make_shared<KLAlbum>(std::nullopt, std::string("7"));
  // Given in a different order from the form and with an extra camera key, to show that the form
  // order is fixed and that unknown keys are not sent.
  const KLImageMetadata everything = {{KLImageMetadataLongitude, "-9.1393"},
                                      {KLImageMetadataDescription, "Tram 28\nin the rain"},
                                      {KLImageMetadataLatitude, "38.7223"},
                                      {KLImageMetadataTags, "lisbon, tram"},
                                      {"camera", "not sent"}};
  // The "caption and latitude only" case shows an empty caption and a zero latitude are still sent
  // while absent keys are left out; tags go out as meta[title].
  struct Case {
    const char* label;
    KLImageMetadata metadata;
    std::shared_ptr<KLAlbum> album;
    Fields between;  // the fields after the fixed ones, before the file
  } cases[] = {
      {"bare", {}, nullptr, {}},
      {"album only", {}, album, {{"add_to_albums", "7"}}},
      {"caption and latitude only",
       {{KLImageMetadataLatitude, "0"}, {KLImageMetadataDescription, ""}},
       nullptr,
       {{"meta[caption]", ""}, {"meta[coordinate_latitude]", "0"}}},
      {"everything",
       everything,
       album,
       {{"add_to_albums", "7"},
        {"meta[caption]", "Tram 28\nin the rain"},
        {"meta[title]", "lisbon, tram"},
        {"meta[coordinate_latitude]", "38.7223"},
        {"meta[coordinate_longitude]", "-9.1393"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto request = upload(c.metadata, "IMG_0001.jpg", c.album)->createRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->urlRequest().url, "https://api.example.test:8443/v1.0/accounts/42/assets/create.xml");
    Fields expected = fixed;
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    // The file part closes the form in every case, carrying the given file name.
    expected.emplace_back("file_data; filename=IMG_0001.jpg", jpegText_);
    EXPECT_EQ(formFields(request->closeBody()), expected);
  }

  // The bare form byte for byte.
  auto bare = upload({}, "IMG_0001.jpg", nullptr)->createRequest();
  // The bare form rebuilt by hand. Each part is the boundary line, the disposition, a blank line,
  // the value and CRLF, and the body ends with the boundary followed by two dashes.
  std::string expected;
  for (const auto& [name, value] : fixed)
    expected += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
                value + "\r\n";
  expected += "--" + kBoundary +
              "\r\nContent-Disposition: form-data; name=\"file_data\"; filename=\"IMG_0001.jpg\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" +
              jpegText_ + "\r\n--" + kBoundary + "--\r\n";
  EXPECT_EQ(bare->closeBody(), expected);
}

// The idempotency key travels as a header of its own: the form is the same byte for byte with and
// without it, and a key that cannot be one header value is never sent.
TEST_F(UploadShareRequestTest, UploadSendsItsIdempotencyKeyAsAHeaderOnly) {
  // Collects every value named Idempotency-Key, so a duplicated header would show as two entries.
  auto headerValues = [](const KLMivlakRequest& request) {
    std::vector<std::string> values;
    for (const net::HttpHeader& header : request.urlRequest().headers)
      if (header.name == "Idempotency-Key") values.push_back(header.value);
    return values;
  };
  const std::string key = "6F1C2B9E-3D4A-4E5F-8A7B-9C0D1E2F3A4B";
  const KLImageMetadata caption = {{KLImageMetadataDescription, "Tram 28"}};
  auto album = std::make_shared<KLAlbum>(std::nullopt, std::string("7"));
  // Checked with an empty form and with a caption and an album, so adding the key changes nothing
  // in either form.
  for (const auto& [metadata, destination] :
       {std::pair{KLImageMetadata{}, std::shared_ptr<KLAlbum>()}, std::pair{caption, album}}) {
    auto plain = upload(metadata, "IMG_0001.jpg", destination)->createRequest();
    auto keyedCall = upload(metadata, "IMG_0001.jpg", destination);
    keyedCall->setIdempotencyKey(key);
    auto keyed = keyedCall->createRequest();
    ASSERT_TRUE(plain && keyed);
    EXPECT_EQ(keyed->closeBody(), plain->closeBody());
    EXPECT_EQ(headerValues(*keyed), std::vector<std::string>{key});
    EXPECT_TRUE(headerValues(*plain).empty());
    // Every other header as without the key.
    std::vector<net::HttpHeader> others = keyed->urlRequest().headers;
    std::erase_if(others, [](const net::HttpHeader& header) { return header.name == "Idempotency-Key"; });
    // Removing only the key header must leave the same headers in the same order.
    EXPECT_EQ(others, plain->urlRequest().headers);
  }

  // Sent on the wire.
  transport_.route("v1.0/accounts/42/assets/create.xml", FakeAnswer::ok("<asset id=\"314\"/>"));
  auto sent = upload({}, "a.jpg", nullptr);
  sent->setIdempotencyKey(key);
  run(sent);
  ASSERT_FALSE(transport_.exchanges().empty());
  // The last exchange is the one this run sent, since the earlier calls were only built and never
  // executed.
  const net::HttpRequest& onTheWire = transport_.exchanges().back()->request;
  EXPECT_TRUE(onTheWire.url.ends_with("v1.0/accounts/42/assets/create.xml"));
  EXPECT_TRUE(std::find(onTheWire.headers.begin(), onTheWire.headers.end(),
                        net::HttpHeader{"Idempotency-Key", key}) != onTheWire.headers.end());

  // Refused keys: one with a space, one with a CRLF followed by another header line, one of 256
  // characters, and one with bytes above 0x7F. createRequest yields no request for each of them.
  for (const std::string& bad : {std::string("two words"), std::string("line\r\nX-Auth-Ticket: 1"),
                                 std::string(256, 'k'), std::string("cl\xC3\xA9")}) {
    SCOPED_TRACE(bad);
    auto refused = upload({}, "a.jpg", nullptr);
    refused->setIdempotencyKey(bad);
    EXPECT_FALSE(refused->createRequest());
  }
}

TEST_F(UploadShareRequestTest, UploadReadsTheNewPhotosIdAndNothingFromAnError) {
  transport_.route(
      "v1.0/accounts/42/assets/create.xml",
      FakeAnswer::ok("<asset id=\" 314 \" href=\"https://h/v1.0/accounts/42/assets/314.xml\"/>"));
  auto created = upload({}, "a.jpg", nullptr);
  run(created);
  EXPECT_TRUE(created->success());
  // The id attribute arrives padded with spaces and is read back trimmed, giving "314".
  EXPECT_EQ(created->assetID(), "314");

  transport_.route("v1.0/accounts/42/assets/create.xml", FakeAnswer::apiError("142", "not a picture"));
  auto refused = upload({}, "a.jpg", nullptr);
  run(refused);
  EXPECT_FALSE(refused->success());
  EXPECT_EQ(refused->apiError(), "142");
  EXPECT_EQ(refused->assetID(), std::nullopt);
  // The API error is also reported to the delegate exactly once, as code and description.
  EXPECT_EQ(delegate_.apiErrors, std::vector<std::string>{"142 not a picture"});

  // A 200 answer with HTML instead of the expected XML gives neither success nor an asset id.
  transport_.route("v1.0/accounts/42/assets/create.xml", {200, "text/html", "<html>busy</html>", {}, {}});
  auto unreadable = upload({}, "a.jpg", nullptr);
  run(unreadable);
  EXPECT_FALSE(unreadable->success());
  EXPECT_EQ(unreadable->assetID(), std::nullopt);
}

TEST_F(UploadShareRequestTest, ValuesThatWouldBreakTheFormAreNotSent) {
  // A caption with a CRLF, the boundary and a new part header would read as an extra field named x
  // if it went into the form.
  const std::string smuggled = "nice\r\n--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"x\"";
  auto caption = upload({{KLImageMetadataDescription, smuggled}}, "a.jpg", nullptr);
  run(caption);
  // The call ends with an error in the "mivlak" domain instead of sending the form.
  ASSERT_TRUE(caption->error());
  EXPECT_EQ(caption->error()->domain, "mivlak");
  // An album id that contains the boundary is refused the same way.
  auto album = upload({}, "a.jpg", std::make_shared<KLAlbum>(std::nullopt, "7--" + kBoundary));
  run(album);
  EXPECT_TRUE(album->error());

  auto message = std::make_shared<KLMivlakSendMessageTransaction>(
      std::vector<std::string>{"ana@example.com"}, sender(), std::make_shared<KLAsset>(std::nullopt, "5"),
      session_, parser_);
  // A share needs its asset's owner id, as the ownerless case in the share test shows.
  message->asset()->accountID = "42";
  message->setMessage("hello\n--" + kBoundary + "--\n");
  run(message);
  EXPECT_TRUE(message->error());
  // None of the three refused calls reached the transport.
  EXPECT_TRUE(transport_.exchanges().empty()) << "nothing was sent";

  // A file name keeps to its quoted header.
  auto named = upload({}, "evil\"; name=\"account_id\r\n.jpg", nullptr)->createRequest();
  ASSERT_TRUE(named);
  EXPECT_EQ(formFields(named->closeBody()).back().first, "file_data; filename=evil_; name=_account_id__.jpg");
}

TEST_F(UploadShareRequestTest, CoverUpdateNamesTheCoverTwiceOnlyWhenGiven) {
  auto plain = std::make_shared<KLMivlakUpdateAlbumTransaction>("42", "7", session_, parser_);
  auto request = plain->createRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->urlRequest().url, "https://api.example.test:8443/v1.0/accounts/42/albums/7/update.xml");
  // Without a cover, only the two ids are sent.
  EXPECT_EQ(formFields(request->closeBody()), (Fields{{"account_id", "42"}, {"album_id", "7"}}));

  auto cover = std::make_shared<KLMivlakUpdateAlbumTransaction>("42", "7", session_, parser_);
  cover->setThumbnailAssetID("314");
  // setThumbnailAssetID sends the id twice: once as thumb_asset_id and once as asset_ids.
  EXPECT_EQ(
      formFields(cover->createRequest()->closeBody()),
      (Fields{{"account_id", "42"}, {"album_id", "7"}, {"thumb_asset_id", "314"}, {"asset_ids", "314"}}));
}

TEST_F(UploadShareRequestTest, AlbumAndPhotoSharesFollowTheirTemplates) {
  const std::vector<std::string> to = {"ana@example.com", "rui@example.org"};
  auto album = std::make_shared<KLAlbum>(std::nullopt, std::string("7"));
  album->accountID = "42";
  album->thumbnailAssetID = "314";
  auto photo = std::make_shared<KLAsset>(std::nullopt, std::string("315"));
  photo->accountID = "42";

  // Shared by both shares, in this order. Index 2, template_id, is set per share below. USERNAME
  // and FRIENDLY_LINK come from the sender's personalDomain, SENT_FROM from the first name, and
  // MESSAGE_BODY carries the message with CRLF line ends.
  const Fields common = {{"api_version", "v1.0"},
                         {"account_id", "42"},
                         {"template_id", "?"},
                         {"service", "email"},
                         {"to", "ana@example.com,rui@example.org"},
                         {"meta[MESSAGE_BODY]", "Look at these.\r\nSee you soon!\r\n"},
                         {"meta[FULL_APP_PATH]", KLMivlakWebApplicationURL},
                         {"meta[HTML_DIR_PATH]", KLMivlakWebSiteURL},
                         {"meta[USERNAME]", "porto"},
                         {"meta[FRIENDLY_LINK]", "porto"},
                         {"meta[TRACKINGID]", "ELSNR"},
                         {"meta[WF]", "share"},
                         {"meta[SENT_FROM]", "Ana"}};
  // Thumbnail links use http with the server address and port, then the asset id and a size. For
  // example, 314/256.jpg is the album cover and 315/256.jpg and 315/1024.jpg are the photo's
  // links.
  const std::string thumbs = "http://api.example.test:8443/home_42/mirel-vy-thumbnails/";

  auto albumShare = std::make_shared<KLMivlakSendMessageTransaction>(to, sender(), album, session_, parser_);
  albumShare->setMessage("Look at these.\nSee you soon!\n");
  auto request = albumShare->createRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->urlRequest().url,
            "https://api.example.test:8443/v1.0/messages/vy_album_share/create.xml");
  Fields expected = common;
  // The album share adds GALLERY_ID and a single THUMB_LINK built from the album's
  // thumbnailAssetID.
  expected[2].second = "vy_album_share";
  expected.emplace_back("meta[GALLERY_ID]", "7");
  expected.emplace_back("meta[THUMB_LINK]", thumbs + "314/256.jpg");
  EXPECT_EQ(formFields(request->closeBody()), expected);

  auto photoShare = std::make_shared<KLMivlakSendMessageTransaction>(to, sender(), photo, session_, parser_);
  // Mixed CRLF and LF line ends give the same body as the album share's LF-only text.
  photoShare->setMessage("Look at these.\r\nSee you soon!\n");
  request = photoShare->createRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->urlRequest().url,
            "https://api.example.test:8443/v1.0/messages/vy_photo_share/create.xml");
  expected = common;
  expected[2].second = "vy_photo_share";
  expected.emplace_back("meta[THUMB_LINK]", thumbs + "315/256.jpg");
  expected.emplace_back("meta[ITEM_LINK]", thumbs + "315/1024.jpg");
  EXPECT_EQ(formFields(request->closeBody()), expected);

  // Without setMessage the string table's text goes out; a share without its owner's id is not made.
  auto defaultText = std::make_shared<KLMivlakSendMessageTransaction>(to, sender(), album, session_, parser_);
  // The default text is read before any request is made.
  EXPECT_EQ(defaultText->message(), "Have a look at these photos.");
  // With its accountID cleared, the photo gives a share whose createRequest returns null.
  photo->accountID.reset();
  auto ownerless = std::make_shared<KLMivlakSendMessageTransaction>(to, sender(), photo, session_, parser_);
  EXPECT_EQ(ownerless->createRequest(), nullptr);
}

TEST_F(UploadShareRequestTest, MessageLinesEndInCarriageReturnLineFeed) {
  const std::pair<const char*, const char*> cases[] = {
      {"one line", "one line"}, {"a\nb", "a\r\nb"},         {"\n\nb\n", "\r\n\r\nb\r\n"},
      {"a\r\nb", "a\r\nb"},     {"a\r\n\nb", "a\r\n\r\nb"}, {"a\rb", "a\rb"},
  };
  // Each bare LF becomes CRLF, an existing CRLF is kept and a lone CR is left alone; for example
  // "a\r\n\nb" gives "a\r\n\r\nb".
  for (const auto& [text, body] : cases)
    EXPECT_EQ(KLMivlakSendMessageTransaction::bodyText(text), body) << text;
}

}  // namespace
