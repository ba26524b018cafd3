// Share messages: the album and photo forms as the client sends them, and the outbox files they leave.

#include <filesystem>

#include "tests/devserver/ContentFixture.h"

namespace dst {
namespace {

class ShareTest : public ContentTest {
 protected:
  // The 13 fixed parts come first, in this order, and tail is appended after them. expectedFile
  // reads the message body as parts[5], so that position must stay meta[MESSAGE_BODY].
  std::vector<Part> shareForm(const std::string& templateID, const std::vector<Part>& tail) {
    std::vector<Part> parts = {{"api_version", "v1.0"},
                               {"account_id", ticket_.accountID},
                               {"template_id", templateID},
                               {"service", "email"},
                               {"to", "ana@example.com,rui@example.org"},
                               {"meta[MESSAGE_BODY]", "Look at these.\r\nSee you soon!"},
                               {"meta[FULL_APP_PATH]", "https://app.example.com/start"},
                               {"meta[HTML_DIR_PATH]", "https://www.example.com/"},
                               {"meta[USERNAME]", "porto"},
                               {"meta[FRIENDLY_LINK]", "porto"},
                               {"meta[TRACKINGID]", "ELSNR"},
                               {"meta[WF]", "share"},
                               {"meta[SENT_FROM]", "Nodomain"}};
    parts.insert(parts.end(), tail.begin(), tail.end());
    return parts;
  }
  Response share(const std::string& templateID, const std::vector<Part>& parts) {
    return post(url("/v1.0/messages/" + templateID + "/create.xml"), parts);
  }
  std::vector<std::string> outboxFiles(const std::string& kind) {
    std::vector<std::string> files;
    // With the error_code overload a missing outbox folder sets noFolderYet and iterates nothing,
    // instead of throwing.
    std::error_code noFolderYet;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir() + "/outbox", noFolderYet))
      if (entry.path().filename().string().find("-" + kind + "-") != std::string::npos)
        files.push_back(entry.path().string());
    return files;
  }
  // The outbox file's text for a form: one "name: value" line per field with CR and LF written as
  // \r and \n, an empty line, and the body as sent.
  static std::string expectedFile(const std::vector<Part>& parts) {
    std::string text;
    for (const Part& part : parts) {
      std::string value;
      for (char c : part.value)
        value += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
      text += part.name + ": " + value + "\n";
    }
    return text + "\n" + parts[5].value;
  }
};

TEST_F(ShareTest, AlbumAndPhotoSharesAreWrittenToTheOutboxWithEveryField) {
  startSignedIn();
  std::string album = createAlbum("Porto");
  std::string photo = upload(pictureBytes(40, 30), {{"add_to_albums", album}});
  // The thumbnail links point into the signed-in account's home and name the uploaded photo's id.
  const std::string thumbs = "http://127.0.0.1/home_" + ticket_.accountID + "/mirel-vy-thumbnails/";

  std::vector<Part> albumForm = shareForm(
      "vy_album_share", {{"meta[GALLERY_ID]", album}, {"meta[THUMB_LINK]", thumbs + photo + "/256.jpg"}});
  Response albumShared = share("vy_album_share", albumForm);
  expectOK(albumShared);
  std::vector<std::string> albumFiles = outboxFiles("album-share");
  ASSERT_EQ(albumFiles.size(), 1u);
  EXPECT_EQ(readFile(albumFiles[0]), expectedFile(albumForm));
  // After the empty line the body keeps its real CR LF.
  EXPECT_NE(readFile(albumFiles[0]).find("\n\nLook at these.\r\nSee you soon!"), std::string::npos);

  std::vector<Part> photoForm = shareForm(
      "vy_photo_share",
      {{"meta[THUMB_LINK]", thumbs + photo + "/256.jpg"}, {"meta[ITEM_LINK]", thumbs + photo + "/1024.jpg"}});
  expectOK(share("vy_photo_share", photoForm));
  std::vector<std::string> photoFiles = outboxFiles("photo-share");
  ASSERT_EQ(photoFiles.size(), 1u);
  EXPECT_EQ(readFile(photoFiles[0]), expectedFile(photoForm));
  // The photo form has no gallery field, so the file must not mention GALLERY_ID either.
  EXPECT_EQ(readFile(photoFiles[0]).find("GALLERY_ID"), std::string::npos);
}

// Each case breaks one rule of the album or photo template. expectError checks its status and
// code, and at the end the outbox must hold no share file of either kind.
TEST_F(ShareTest, SharesThatBreakTheirTemplateAreRefusedAndNotWritten) {
  startSignedIn();
  std::string album = createAlbum("Porto");
  const Part thumb{"meta[THUMB_LINK]", "http://127.0.0.1/home_3/mirel-vy-thumbnails/1/256.jpg"};
  const Part item{"meta[ITEM_LINK]", "http://127.0.0.1/home_3/mirel-vy-thumbnails/1/1024.jpg"};
  const Part gallery{"meta[GALLERY_ID]", album};

  struct Case {
    const char* label;
    std::string templateID;
    std::vector<Part> form;
    long status;
    std::string code;
  };
  // form is taken by value, so the lambda returns a changed copy with every part of that name set
  // to value.
  auto changed = [&](std::vector<Part> form, const std::string& name, const std::string& value) {
    for (Part& part : form)
      if (part.name == name) part.value = value;
    return form;
  };
  const std::vector<Part> albumForm = shareForm("vy_album_share", {gallery, thumb});
  // Fields the template does not allow, or values that are wrong, get 104. Missing fields get 103,
  // unknown album or photo ids get 140 or 141, and a foreign account_id gets 403 with code 113.
  // The template is checked against the address: the album form posted to the photo path gets 104.
  const Case cases[] = {
      {"album share with a photo link", "vy_album_share", shareForm("vy_album_share", {gallery, thumb, item}),
       400, "104"},
      {"album share without album", "vy_album_share", shareForm("vy_album_share", {thumb}), 400, "103"},
      {"album of nobody", "vy_album_share", shareForm("vy_album_share", {{"meta[GALLERY_ID]", "999"}, thumb}),
       404, "140"},
      {"photo share naming an album", "vy_photo_share", shareForm("vy_photo_share", {gallery, thumb, item}),
       400, "104"},
      {"photo share without photo link", "vy_photo_share", shareForm("vy_photo_share", {thumb}), 400, "103"},
      {"photo of nobody", "vy_photo_share",
       shareForm("vy_photo_share",
                 {thumb, {"meta[ITEM_LINK]", "http://127.0.0.1/home_3/mirel-vy-thumbnails/999/1024.jpg"}}),
       404, "141"},
      {"template not the address's", "vy_photo_share", albumForm, 400, "104"},
      {"bad recipient", "vy_album_share", changed(albumForm, "to", "ana@example.com,rui"), 400, "104"},
      {"another account", "vy_album_share", changed(albumForm, "account_id", "1"), 403, "113"},
      {"other service", "vy_album_share", changed(albumForm, "service", "sms"), 400, "104"},
      {"unknown template", "vy_video_share", changed(albumForm, "template_id", "vy_video_share"), 404, "100"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    expectError(share(test.templateID, test.form), test.status, test.code);
  }
  // postForm from the bare client sends no ticket, so the share path refuses it with 401 and code
  // 110.
  expectError(client().postForm(url("/v1.0/messages/vy_album_share/create.xml"), {{"api_version", "v1.0"}}),
              401, "110");
  EXPECT_TRUE(outboxFiles("share").empty());
}

}  // namespace
}  // namespace dst
