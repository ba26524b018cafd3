// Photo uploads (the client's form, field by field), refused uploads, uploads named by an idempotency
// key, and the album cover update.

#include <filesystem>
#include <thread>

#include "tests/devserver/ContentFixture.h"

namespace dst {
namespace {

TEST_F(ContentTest, UploadKeepsTheFormsFieldsWithAndWithoutAlbumAndMetadata) {
  startSignedIn();
  std::string album = createAlbum("Porto");

  struct Case {
    const char* label;
    std::vector<Part> optional;
    bool inAlbum;
  };
  const Case cases[] = {
      {"bare", {}, false},
      {"album and metadata",
       {{"add_to_albums", album},
        {"meta[caption]", "Ribeira at dusk"},
        {"meta[title]", "river, bridge"},
        {"meta[coordinate_latitude]", "41.1406"},
        {"meta[coordinate_longitude]", "-8.6110"}},
       true},
      {"metadata only", {{"meta[caption]", "No album"}}, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    Response response =
        post(accountURL("/assets/create.xml"), uploadForm(pictureBytes(64, 48), test.optional));
    expectOK(response);
    std::string id = xmlValue(response.body, "results/asset#id").value_or("");
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(xmlValue(response.body, "results/asset/width"), "64");
    EXPECT_EQ(xmlValue(response.body, "results/asset/file_name"), "photo.jpg");

    // Reads back the whole listing with a page size of 100, and the new photo must be its last
    // entry.
    Response list = get("/assets.xml?page_number=0&page_size=100");
    std::vector<std::string> ids = listedIDs(list.body, "asset");
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.back(), id);
    // The newest photo's element, as listed back.
    std::string element = list.body.substr(list.body.find("<asset id=\"" + id + "\""));
    // The offset 8 is the length of "</asset>", so the cut keeps the closing tag. The wrapper
    // element gives xmlValue a root, so the lookup paths start at "x/asset".
    element = "<x>" + element.substr(0, element.find("</asset>") + 8) + "</x>";
    auto meta = [&](const char* name) { return xmlValue(element, std::string("x/asset/meta/") + name); };
    // These three values are expected in every case, including "bare", whose optional list is
    // empty.
    EXPECT_EQ(meta("origin"), "Gliffo-Mobile,1.0.0.210");
    EXPECT_EQ(meta("phone_manufacturer"), "Pinebook");
    EXPECT_EQ(meta("phone_os"), "Linux 6.1");
    for (const auto& [field, name] : std::vector<std::pair<std::string, const char*>>{
             {"meta[caption]", "caption"},
             {"meta[title]", "title"},
             {"meta[coordinate_latitude]", "coordinate_latitude"},
             {"meta[coordinate_longitude]", "coordinate_longitude"}}) {
      // A field the case did not send stays nullopt, so the listing must leave it out. For
      // example, "metadata only" sends just the caption, so title and both coordinates must come
      // back absent.
      std::optional<std::string> sent;
      for (const Part& part : test.optional)
        if (part.name == field) sent = part.value;
      EXPECT_EQ(meta(name), sent) << name;
    }
    Response page = get("/albums/" + album + ".xml?return=asset_ids");
    std::vector<std::string> inAlbum = listedIDs(page.body, "asset");
    // The photo is in the album exactly when the case sent add_to_albums, which only "album and
    // metadata" does.
    EXPECT_EQ(std::find(inAlbum.begin(), inAlbum.end(), id) != inAlbum.end(), test.inAlbum);
  }
}

TEST_F(ContentTest, UploadsThatAreNotPicturesAreRefusedAndNothingIsKept) {
  startSignedIn();
  const std::string jpeg = pictureBytes(200, 150);
  const std::string png = pictureBytes(20, 10, true);

  struct Case {
    const char* label;
    std::string bytes;
  };
  // Every case is a byte string that is not a whole picture: empty, plain text, a truncated JPEG
  // or PNG, or a PNG signature followed by filler. Each one must get 415 with code 142.
  for (const Case& test :
       {Case{"text", "hello, this is no picture"}, Case{"empty", ""},
        Case{"JPEG cut in half", jpeg.substr(0, jpeg.size() / 2)},
        Case{"JPEG header only", jpeg.substr(0, 20)}, Case{"PNG cut short", png.substr(0, png.size() - 20)},
        Case{"PNG signature and garbage", png.substr(0, 8) + std::string(300, 'x')}}) {
    SCOPED_TRACE(test.label);
    expectError(post(accountURL("/assets/create.xml"), uploadForm(test.bytes)), 415, "142");
  }
  Response list = get("/assets.xml");
  // None of the refused uploads may have left a photo behind.
  EXPECT_EQ(xmlValue(list.body, "results/assets#total_count"), "0");

  // Real PNG pictures are taken (and listed as such).
  std::vector<Part> pngForm = uploadForm(png);
  // Replaces the value of the fifth part of uploadForm's form with the PNG type, so the returned
  // content_type can be checked.
  pngForm[4].value = "image/png";
  Response taken = post(accountURL("/assets/create.xml"), pngForm);
  expectOK(taken);
  EXPECT_EQ(xmlValue(taken.body, "results/asset/content_type"), "image/png");

  struct Refused {
    const char* label;
    std::vector<Part> form;
    long status;
    std::string code;
  };
  // Each helper builds a fresh JPEG form per call, so the cases do not affect one another. with
  // only changes a part that already exists; an absent name leaves the form as built.
  auto without = [&](const std::string& name) {
    std::vector<Part> form = uploadForm(jpeg);
    form.erase(std::remove_if(form.begin(), form.end(), [&](const Part& p) { return p.name == name; }),
               form.end());
    return form;
  };
  auto with = [&](const std::string& name, const std::string& value) {
    std::vector<Part> form = uploadForm(jpeg);
    for (Part& part : form)
      if (part.name == name) part.value = value;
    return form;
  };
  for (const Refused& test : {
           Refused{"no file", without("file_data"), 400, "103"},
           Refused{"no account", without("account_id"), 400, "103"},
           Refused{"no content type", without("content_type"), 400, "103"},
           Refused{"other account id", with("account_id", "1"), 400, "104"},
           Refused{"gif", with("content_type", "image/gif"), 400, "104"},
           Refused{"latitude", uploadForm(jpeg, {{"meta[coordinate_latitude]", "91"}}), 400, "104"},
           Refused{"longitude", uploadForm(jpeg, {{"meta[coordinate_longitude]", "east"}}), 400, "104"},
           Refused{"unknown album", uploadForm(jpeg, {{"add_to_albums", "999"}}), 404, "140"},
       }) {
    SCOPED_TRACE(test.label);
    expectError(post(accountURL("/assets/create.xml"), test.form), test.status, test.code);
  }
  // Sends the JPEG bytes raw under a multipart Content-Type, with no part framing, using the first
  // two ticket headers as credentials. The server must answer 400 with code 102.
  Response unreadable =
      client().send("POST", accountURL("/assets/create.xml"),
                    {ticket_.headers()[0],
                     ticket_.headers()[1],
                     {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                    &jpeg);
  expectError(unreadable, 400, "102");
  // Only the PNG taken above remains after all these refusals.
  EXPECT_EQ(xmlValue(get("/assets.xml").body, "results/assets#total_count"), "1");
}

// The photos of the signed-in account, and the original files the service keeps for every account.
class KeyedUploadTest : public ContentTest {
 protected:
  // Posts the standard upload form with extra headers, such as an Idempotency-Key.
  Response send(const std::string& picture, const Headers& headers, const std::vector<Part>& optional = {}) {
    return post(accountURL("/assets/create.xml"), uploadForm(picture, optional), headers);
  }
  // Returns "?" when the total is missing, so a comparison fails with a visible value instead of
  // aborting.
  std::string photoCount() {
    return xmlValue(get("/assets.xml").body, "results/assets#total_count").value_or("?");
  }
  // Counts the entries in dataDir()/originals. Errors are reported through the error_code, so a
  // missing or unreadable directory stops the count early instead of throwing.
  size_t originals() const {
    size_t count = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dataDir() + "/originals", ec), end; !ec && it != end;
         it.increment(ec))
      ++count;
    return count;
  }
};

TEST_F(KeyedUploadTest, ARepeatedKeyAnswersThePhotoItCreatedAndStoresNothing) {
  startSignedIn({"--seed", "demo"});
  const std::string album = createAlbum("Porto");
  const std::string picture = pictureBytes(64, 48);
  const std::string key = "6F1C2B9E-3D4A-4E5F-8A7B-9C0D1E2F3A4B";
  const std::vector<Part> intoAlbum = {{"add_to_albums", album}, {"meta[caption]", "Keyed"}};
  // The baseline counts the files already on disk, so the later check sees only the files this
  // test adds.
  const size_t originalsBefore = originals();

  Response first = send(picture, {{"Idempotency-Key", key}}, intoAlbum);
  expectOK(first);
  const std::string id = xmlValue(first.body, "results/asset#id").value_or("");
  ASSERT_FALSE(id.empty());
  // Two repeats under the same key must each answer the same id and caption.
  for (int again = 0; again < 2; ++again) {
    Response repeated = send(picture, {{"Idempotency-Key", key}}, intoAlbum);
    expectOK(repeated);
    EXPECT_EQ(xmlValue(repeated.body, "results/asset#id"), id);
    EXPECT_EQ(xmlValue(repeated.body, "results/asset/meta/caption"), "Keyed");
  }
  EXPECT_EQ(photoCount(), "1");
  // Three sends under one key add exactly one original.
  EXPECT_EQ(originals(), originalsBefore + 1);
  EXPECT_EQ(listedIDs(get("/albums/" + album + ".xml?return=asset_ids").body, "asset"),
            std::vector<std::string>{id});

  // The key names that file: another file under it is refused and stores nothing, another key stores
  // the same file again, and so does every upload without a key.
  expectError(send(pictureBytes(32, 32), {{"Idempotency-Key", key}}), 409, "144");
  // The 409 above stored nothing. Here the count grows by one for key + "-2" and by one for each
  // of the two unkeyed sends: 1 + 1 + 2 = 4.
  expectOK(send(picture, {{"Idempotency-Key", key + "-2"}}));
  expectOK(send(picture, {}));
  expectOK(send(picture, {}));
  EXPECT_EQ(photoCount(), "4");
  for (const std::string& bad :
       {std::string("two words"), std::string(256, 'k'), std::string("cl\xC3\xA9")}) {
    SCOPED_TRACE(bad);
    expectError(send(picture, {{"Idempotency-Key", bad}}), 400, "104");
  }
  EXPECT_EQ(photoCount(), "4");

  // Keys belong to their account: the same key in another account stores a photo of its own.
  const Ticket nodomain = ticket_;
  ticket_ = signInOK("demo@example.com");
  const std::string demoBefore = photoCount();
  Response theirs = send(picture, {{"Idempotency-Key", key}});
  expectOK(theirs);
  EXPECT_NE(xmlValue(theirs.body, "results/asset#id"), id);
  // The demo account gains one photo under the same key, with an id different from the first
  // account's.
  EXPECT_EQ(photoCount(), std::to_string(std::stoi(demoBefore) + 1));
  ticket_ = nodomain;
  // Back in the first account, the key still answers the original photo and adds nothing.
  Response mine = send(picture, {{"Idempotency-Key", key}});
  EXPECT_EQ(xmlValue(mine.body, "results/asset#id"), id);
  EXPECT_EQ(photoCount(), "4");
}

// Every injected fault spoils the answer after the photo was stored; the retry under the same key, to
// the service started again, gets the photo stored then.
TEST_F(KeyedUploadTest, ARetryAfterASpoiledAnswerGetsThePhotoStoredBefore) {
  startSignedIn();
  const std::string picture = pictureBytes(64, 48);
  const Headers keyed = {{"Idempotency-Key", "spoiled-1"}};
  // Stopping first lets each pass below start the server with only its own fault flag.
  stopServer();
  for (const char* fault : {"--error-rate", "--drop-rate", "--truncate-rate"}) {
    SCOPED_TRACE(fault);
    // A rate of 1 spoils every answer in this pass.
    start({fault, "1"});
    Response spoiled = send(picture, keyed);
    // A spoiled answer is either a transport failure, shown by a nonzero curlCode, or a 500
    // status.
    EXPECT_TRUE(spoiled.curlCode != 0 || spoiled.status == 500) << spoiled.body;
    stopServer();
  }
  // Restarts without faults. The three spoiled passes together must have stored exactly one photo.
  start({});
  Response listed = get("/assets.xml");
  EXPECT_EQ(xmlValue(listed.body, "results/assets#total_count"), "1") << "stored before the fault";
  Response retried = send(picture, keyed);
  expectOK(retried);
  // The retry under the same key answers the one id that the listing shows.
  EXPECT_EQ(std::vector<std::string>{xmlValue(retried.body, "results/asset#id").value_or("")},
            listedIDs(listed.body, "asset"));
  EXPECT_EQ(photoCount(), "1");
}

// An upload and its retry under way at the same time (a client killed mid-upload and started again)
// store one photo between them.
TEST_F(KeyedUploadTest, UploadsUnderOneKeyAtTheSameTimeStoreOnePhoto) {
  startSignedIn();
  // A large picture keeps each upload busy longer, which widens the window in which the six
  // requests overlap.
  const std::string picture = pictureBytes(1600, 1200);
  constexpr int kSenders = 6;
  std::vector<std::string> ids(kSenders);
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i)
    senders.emplace_back([&, i] {
      HttpsClient client(dir_.file("ca.pem"));
      Headers headers = ticket_.headers();
      headers.emplace_back("Content-Type", std::string("multipart/form-data; boundary=") + kBoundary);
      headers.emplace_back("Idempotency-Key", "together");
      const std::string body = multipartBody(uploadForm(picture));
      Response response = client.send("POST", accountURL("/assets/create.xml"), headers, &body);
      // On failure the slot holds "failed: " plus the body, so a mismatch shows the server's
      // answer.
      ids[i] = xmlValue(response.body, "results/asset#id").value_or("failed: " + response.body);
    });
  // All threads are joined before any id is read.
  for (std::thread& sender : senders) sender.join();
  for (const std::string& id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(photoCount(), "1");
}

TEST_F(ContentTest, CoverUpdateSetsTheAlbumsCoverPhoto) {
  startSignedIn();
  std::string album = createAlbum("Porto");
  std::string inAlbum = upload(pictureBytes(40, 30), {{"add_to_albums", album}});
  std::string loose = upload(pictureBytes(40, 30));
  const std::string updateURL = accountURL("/albums/" + album + "/update.xml");

  // The client's form: the ids, then the cover as thumbnail and as the photo list.
  Response updated = post(updateURL, {{"account_id", ticket_.accountID},
                                      {"album_id", album},
                                      {"thumb_asset_id", inAlbum},
                                      {"asset_ids", inAlbum}});
  expectOK(updated);
  // The new cover appears both in the update's answer and when the album is fetched again.
  EXPECT_EQ(xmlValue(updated.body, "results/album/thumb_asset_id"), inAlbum);
  EXPECT_EQ(xmlValue(get("/albums/" + album + ".xml").body, "results/album/thumb_asset_id"), inAlbum);
  // Only inAlbum belongs to the album so far, so the total is 1.
  EXPECT_EQ(xmlValue(updated.body, "results/album/assets#total_count"), "1");

  // A photo outside the album becomes its cover together with joining it.
  Response joined = post(updateURL, {{"account_id", ticket_.accountID},
                                     {"album_id", album},
                                     {"thumb_asset_id", loose},
                                     {"asset_ids", loose}});
  expectOK(joined);
  // Sending loose as both the thumbnail and asset_ids adds it to the album, so the total becomes
  // 2.
  EXPECT_EQ(xmlValue(joined.body, "results/album/thumb_asset_id"), loose);
  EXPECT_EQ(xmlValue(joined.body, "results/album/assets#total_count"), "2");
  // Without a cover the update changes nothing and still answers the album.
  expectOK(post(updateURL, {{"account_id", ticket_.accountID}, {"album_id", album}}));

  std::string other = upload(pictureBytes(40, 30));
  // other is neither in the album nor sent in asset_ids, so making it the cover is refused with
  // 400 and code 104.
  expectError(
      post(updateURL, {{"account_id", ticket_.accountID}, {"album_id", album}, {"thumb_asset_id", other}}),
      400, "104");
  // An unknown photo id gets 404 with code 141.
  expectError(
      post(updateURL, {{"account_id", ticket_.accountID}, {"album_id", album}, {"thumb_asset_id", "999"}}),
      404, "141");
  // An album_id that differs from the album in the URL is refused with 400 and code 104, as is an
  // account_id that differs from the signed-in account.
  expectError(post(updateURL, {{"account_id", ticket_.accountID}, {"album_id", album + "0"}}), 400, "104");
  expectError(post(updateURL, {{"account_id", "1"}, {"album_id", album}}), 400, "104");
  // A missing account_id gets 400 with code 103.
  expectError(post(updateURL, {{"album_id", album}}), 400, "103");
  // An album that does not exist gets 404 with code 140.
  expectError(
      post(accountURL("/albums/999/update.xml"), {{"account_id", ticket_.accountID}, {"album_id", "999"}}),
      404, "140");
}

}  // namespace
}  // namespace dst
