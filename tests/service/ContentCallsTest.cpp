// The album, photo list and rendition calls against a fake service: the requests they make, how
// they read albums and photos (missing elements included), paging, and which answers count as a
// picture.

#include <gtest/gtest.h>

#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakGetAlbumsTransaction.h"
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"
#include "Classes/service/KLMivlakListAssetsTransaction.h"
#include "tests/service/SessionFixture.h"

namespace {

using klt::FakeAnswer;

class ContentCallsTest : public klt::SessionTest {
 protected:
  ContentCallsTest() { signIn(); }

  // Executes call and waits for its outcome.
  template <typename Call>
  void run(const std::shared_ptr<Call>& call) {
    bool done = false;
    call->setTarget(this, "done", [&](KLMivlakTransaction&) { done = true; });
    call->execute();
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  std::string url(const KLMivlakTransaction& call) const { return call.request()->urlRequest().url; }

  static std::optional<std::string> header(const KLMivlakTransaction& call, const std::string& name) {
    for (const auto& h : call.request()->urlRequest().headers)
      if (h.name == name) return h.value;
    return std::nullopt;
  }
};

const char* const kAlbumList =
    "<albums page_number=\"0\" page_size=\"25\" total_count=\"4\">"
    "<album id=\"7\" href=\"https://api.test/v1.0/accounts/42/albums/7.xml\">"
    "<personal_domain> demo </personal_domain><acl_read>+public</acl_read><title>\n Nature\n</title>"
    "<thumb_asset_id>31</thumb_asset_id><type>album group</type><assets total_count=\"5\"/></album>"
    "<album id=\"8\" href=\"h8\"><acl_read>+private</acl_read><title>Forest</title><parent_id>7</parent_id>"
    "<type>album</type><assets total_count=\"3\"/></album>"
    "<album id=\" 9 \" href=\"h9\"><title>Odd</title><type>folder</type></album>"
    "<album/>"
    "</albums>";

TEST_F(ContentCallsTest, AlbumListReadsEveryAlbumAndMissingElementsAsNothing) {
  transport_.route("v1.0/accounts/42/albums.xml?page_number=0", FakeAnswer::ok(kAlbumList));
  auto call = std::make_shared<KLMivlakGetAlbumsTransaction>("42", session_, parser_);
  run(call);
  EXPECT_EQ(url(*call), "https://api.test/v1.0/accounts/42/albums.xml?page_number=0");
  ASSERT_TRUE(call->success());
  ASSERT_EQ(call->albums().size(), 4u);

  const KLAlbum& group = *call->albums()[0];
  EXPECT_EQ(group.albumID, "7");
  EXPECT_EQ(group.href, "https://api.test/v1.0/accounts/42/albums/7.xml");
  EXPECT_EQ(group.personalDomain, "demo");
  EXPECT_EQ(group.aclRead, "+public");
  EXPECT_EQ(group.title, "Nature");
  EXPECT_EQ(group.thumbnailAssetID, "31");
  EXPECT_EQ(group.albumType, KLAlbum::Type::AlbumGroup);
  EXPECT_EQ(group.assetCount, 5);
  EXPECT_EQ(group.parentID, std::nullopt);
  EXPECT_EQ(group.accountID, "42");

  const KLAlbum& member = *call->albums()[1];
  EXPECT_EQ(member.parentID, "7");
  EXPECT_EQ(member.albumType, KLAlbum::Type::Album);
  EXPECT_FALSE(member.isSharable());

  const KLAlbum& odd = *call->albums()[2];
  EXPECT_EQ(odd.albumID, " 9 ") << "ids are taken as they stand";
  EXPECT_EQ(odd.albumType, KLAlbum::Type::Album) << "an unknown type text leaves the new album's type";
  EXPECT_EQ(odd.assetCount, 0);
  EXPECT_EQ(odd.personalDomain, std::nullopt);
  EXPECT_EQ(odd.thumbnailAssetID, std::nullopt);

  const KLAlbum& bare = *call->albums()[3];
  EXPECT_EQ(bare.albumID, std::nullopt);
  EXPECT_EQ(bare.href, std::nullopt);
  EXPECT_EQ(bare.title, std::nullopt);
  EXPECT_EQ(bare.accountID, "42");
}

TEST_F(ContentCallsTest, AlbumListPaging) {
  // More pages are judged by the page that was asked for: an answer naming another page, an empty
  // page or one at the page bound ends the paging, so a confused service cannot keep a caller
  // asking for ever.
  const int32_t last = KLMivlakGetAlbumsTransaction::kMaximumPages - 1;
  struct Case {
    int32_t asked;
    std::string attributes;
    const char* albums;
    bool more;
    int32_t next;
  } cases[] = {
      {0, "page_number=\"0\" page_size=\"25\" total_count=\"25\"", "<album id=\"1\"/>", false, 1},
      {0, "page_number=\"0\" page_size=\"25\" total_count=\"26\"", "<album id=\"1\"/>", true, 1},
      {1, "page_number=\"1\" page_size=\"25\" total_count=\"26\"", "<album id=\"1\"/>", false, 2},
      {2, "page_number=\"2\" page_size=\"10\" total_count=\"31\"", "<album id=\"1\"/>", true, 3},
      {0, "page_number=\"0\" page_size=\"0\" total_count=\"26\"", "<album id=\"1\"/>", false, 1},
      {3, "page_number=\"0\" page_size=\"25\" total_count=\"1000\"", "<album id=\"1\"/>", false, 4},
      {3, "page_number=\"4\" page_size=\"25\" total_count=\"1000\"", "<album id=\"1\"/>", false, 4},
      {0, "page_number=\"0\" page_size=\"25\" total_count=\"26\"", "", false, 1},
      {last, "page_number=\"" + std::to_string(last) + "\" page_size=\"1\" total_count=\"2147483647\"",
       "<album id=\"1\"/>", false, last + 1},
      {2147483647, "page_number=\"2147483647\" page_size=\"2147483647\" total_count=\"2147483647\"",
       "<album id=\"1\"/>", false, 2147483647},
      {0, "total_count=\"26\"", "<album id=\"1\"/>", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + ": " + c.attributes + " " + c.albums);
    transport_.route("albums.xml?page_number=" + std::to_string(c.asked),
                     FakeAnswer::ok("<albums " + c.attributes + ">" + c.albums + "</albums>"));
    auto call = std::make_shared<KLMivlakGetAlbumsTransaction>("42", session_, parser_);
    call->setPageNumber(c.asked);
    run(call);
    EXPECT_EQ(call->hasMorePages(), c.more);
    auto next = call->createNextPageTransaction();
    EXPECT_EQ(next->accountID(), "42");
    EXPECT_EQ(next->pageNumber(), c.next);
  }

  transport_.route("albums.xml?page_number=0", FakeAnswer::apiError("111", "Invalid ticket"));
  auto refused = std::make_shared<KLMivlakGetAlbumsTransaction>("42", session_, parser_);
  run(refused);
  EXPECT_FALSE(refused->success());
  EXPECT_TRUE(refused->albums().empty());
  EXPECT_FALSE(refused->hasMorePages());
}

TEST_F(ContentCallsTest, AlbumPageRequestFormsAndAssets) {
  struct Case {
    KLMivlakGetAlbumTransaction::ReturnType returnType;
    const char* query;
  } cases[] = {
      {KLMivlakGetAlbumTransaction::ReturnType::Assets, "return_assets=true&page_number=2&page_size=20"},
      {KLMivlakGetAlbumTransaction::ReturnType::AssetIDs, "return=asset_ids&page_number=2&page_size=20"},
      {KLMivlakGetAlbumTransaction::ReturnType::AlbumOnly, "page_number=2&page_size=20"},
      {KLMivlakGetAlbumTransaction::ReturnType(7), "page_number=2&page_size=20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto call = std::make_shared<KLMivlakGetAlbumTransaction>("42", "8", session_, parser_);
    call->setReturnType(c.returnType);
    call->setPageNumber(2);
    call->setPageSize(20);
    transport_.route(std::string("albums/8.xml?") + c.query, FakeAnswer::ok("<album><assets/></album>"));
    run(call);
    EXPECT_EQ(url(*call), std::string("https://api.test/v1.0/accounts/42/albums/8.xml?") + c.query);
  }

  auto defaults = std::make_shared<KLMivlakGetAlbumTransaction>("42", "8", session_, parser_);
  transport_.route(
      "albums/8.xml?return_assets=true&page_number=0&page_size=100",
      FakeAnswer::ok("<album id=\"8\"><title>Forest</title><assets total_count=\"3\">"
                     "<asset id=\"31\" href=\"a31\"><meta><caption> Oak </caption></meta></asset>"
                     "<asset id=\"32\" href=\"a32\"/></assets></album>"));
  run(defaults);
  ASSERT_TRUE(defaults->success());
  EXPECT_EQ(defaults->totalCount(), 3);
  ASSERT_EQ(defaults->assets().size(), 2u);
  EXPECT_EQ(defaults->assets()[0]->assetID, "31");
  EXPECT_EQ(defaults->assets()[0]->href, "a31");
  EXPECT_EQ(defaults->assets()[0]->caption, "Oak");
  EXPECT_EQ(defaults->assets()[0]->accountID, "42");
  EXPECT_EQ(defaults->assets()[1]->caption, std::nullopt);
  EXPECT_EQ(defaults->album()->title, "Forest");
  EXPECT_EQ(defaults->album()->assetCount, 3);
}

TEST_F(ContentCallsTest, AlbumPageUpdatesTheSharedAlbumOnlyFromAnOKAnswer) {
  auto album = std::make_shared<KLAlbum>("h", "8");
  album->accountID = "42";
  album->title = "Before";
  album->albumType = KLAlbum::Type::AlbumGroup;
  album->assetCount = 9;
  auto runWith = [&](const FakeAnswer& answer) {
    transport_.route("albums/8.xml?page_number=0&page_size=100", answer);
    auto call = std::make_shared<KLMivlakGetAlbumTransaction>(album, session_, parser_);
    call->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AlbumOnly);
    run(call);
    EXPECT_EQ(call->albumID(), "8");
    return call;
  };

  auto refused = runWith(FakeAnswer::apiError("140", "No such album"));
  EXPECT_FALSE(refused->success());
  EXPECT_EQ(album->title, "Before") << "an error answer keeps what the album knew";
  EXPECT_EQ(album->assetCount, 9);
  EXPECT_EQ(refused->totalCount(), 0);

  auto unknownType = runWith(FakeAnswer::ok(
      "<album><title>After</title><acl_read>+public</acl_read><type>folder</type><assets total_count=\"4\"/>"
      "<parent_id>2</parent_id><thumb_asset_id>5</thumb_asset_id><personal_domain>demo</personal_domain></"
      "album>"));
  EXPECT_TRUE(unknownType->success());
  EXPECT_EQ(album->title, "After");
  EXPECT_EQ(album->aclRead, "+public");
  EXPECT_EQ(album->assetCount, 4);
  EXPECT_EQ(album->parentID, "2");
  EXPECT_EQ(album->thumbnailAssetID, "5");
  EXPECT_EQ(album->personalDomain, "demo");
  EXPECT_EQ(album->albumType, KLAlbum::Type::AlbumGroup) << "an unknown type text leaves the type";

  auto withoutAlbum = runWith(FakeAnswer::ok("<other/>"));
  EXPECT_TRUE(withoutAlbum->success());
  EXPECT_EQ(album->title, "After") << "an OK answer without an album keeps what the album knew";
  EXPECT_EQ(album->assetCount, 4);

  runWith(FakeAnswer::ok("<album><type>album</type></album>"));
  EXPECT_EQ(album->albumType, KLAlbum::Type::Album);
  EXPECT_EQ(album->title, std::nullopt) << "a missing element reads as nothing";
  EXPECT_EQ(album->assetCount, 0);
  runWith(FakeAnswer::ok("<album><title>Again</title></album>"));
  EXPECT_EQ(album->albumType, KLAlbum::Type::Album) << "no type element keeps the type";
  runWith(FakeAnswer::ok("<album><type>album group</type></album>"));
  EXPECT_EQ(album->albumType, KLAlbum::Type::AlbumGroup);
  EXPECT_EQ(album->albumID, "8") << "the ids are the caller's";
  EXPECT_EQ(album->accountID, "42");
}

TEST_F(ContentCallsTest, AssetListRequestsAndReading) {
  struct Case {
    bool fetchAll;
    bool allProperties;
    const char* query;
  } cases[] = {
      {false, true, "page_number=0&page_size=1"},
      {true, true, "page_number=2&page_size=20"},
      {true, false, "page_number=2&page_size=20&include=asset%5Bid%5D&exclude=thumbnail"},
      {false, false, "page_number=0&page_size=1&include=asset%5Bid%5D&exclude=thumbnail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    transport_.route(c.query, FakeAnswer::ok("<assets total_count=\"0\"/>"));
    auto call = std::make_shared<KLMivlakListAssetsTransaction>("42", session_, parser_);
    call->setFetchAllAssets(c.fetchAll);
    call->setReturnAllProperties(c.allProperties);
    call->setPageNumber(2);
    call->setPageSize(20);
    run(call);
    EXPECT_EQ(url(*call), std::string("https://api.test/v1.0/accounts/42/assets.xml?") + c.query);
  }

  transport_.route("assets.xml?page_number=0&page_size=1",
                   FakeAnswer::ok("<assets total_count=\"12\"><asset href=\"no-id\"/>"
                                  "<asset id=\"5\" href=\"a5\"><meta><caption>Sea</caption></meta></asset>"
                                  "<asset id=\"6\"/></assets>"));
  auto list = std::make_shared<KLMivlakListAssetsTransaction>("42", session_, parser_);
  run(list);
  ASSERT_TRUE(list->success());
  EXPECT_EQ(list->totalCount(), 12);
  ASSERT_EQ(list->assets().size(), 3u);
  EXPECT_EQ(list->assets()[0]->assetID, std::nullopt);
  EXPECT_EQ(list->assets()[1]->caption, "Sea");
  EXPECT_EQ(list->assets()[2]->href, std::nullopt);
  EXPECT_EQ(list->assets()[2]->accountID, "42");
  EXPECT_EQ(list->firstImageAssetID(), "5");

  transport_.route("assets.xml?page_number=0&page_size=1", FakeAnswer::apiError("113", "Another account"));
  auto refused = std::make_shared<KLMivlakListAssetsTransaction>("42", session_, parser_);
  run(refused);
  EXPECT_FALSE(refused->success());
  EXPECT_TRUE(refused->assets().empty());
  EXPECT_EQ(refused->totalCount(), 0);
  EXPECT_EQ(refused->firstImageAssetID(), std::nullopt);
}

TEST_F(ContentCallsTest, RenditionRequestHeaders) {
  struct Case {
    int64_t start, end;
    std::optional<std::string> range;
  } cases[] = {
      {-1, -1, std::nullopt}, {0, 99, "bytes=0-99"}, {100, 4095, "bytes=100-4095"},
      {5, 5, std::nullopt},   {9, 3, std::nullopt},  {-1, 20, std::nullopt},
  };
  transport_.route("renditions/480.jpg", FakeAnswer::apiError("141", "No such photo", 404));
  for (const Case& c : cases) {
    auto call = std::make_shared<KLMivlakGetThumbnailTransaction>("42", "31", session_, parser_);
    call->setSize(480);
    call->setStartByteOffset(c.start);
    call->setEndByteOffset(c.end);
    if (c.range) call->setIfModifiedSince("Sat, 12 Dec 2026 10:00:00 GMT");
    run(call);
    EXPECT_EQ(url(*call), "https://api.test/v1.0/accounts/42/assets/31/renditions/480.jpg");
    EXPECT_EQ(header(*call, "Range"), c.range) << c.start << "-" << c.end;
    EXPECT_EQ(header(*call, "If-Modified-Since"),
              c.range ? std::optional<std::string>("Sat, 12 Dec 2026 10:00:00 GMT") : std::nullopt);
    EXPECT_FALSE(call->success());
    EXPECT_EQ(call->apiError(), "141");
  }
  auto defaults = std::make_shared<KLMivlakGetThumbnailTransaction>("42", "31", session_, parser_);
  EXPECT_EQ(defaults->size(), 64u);
  EXPECT_EQ(defaults->format(), "jpg");
}

TEST_F(ContentCallsTest, RenditionAnswers) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF picture bytes";
  const std::vector<net::HttpHeader> modified = {{"Last-Modified", "Sat, 12 Dec 2026 10:00:00 GMT"}};
  struct Case {
    const char* name;
    FakeAnswer answer;
    int64_t rangeStart;
    bool success;
    bool notModified;
  } cases[] = {
      {"picture", {200, "image/jpeg", jpeg, modified, {}}, -1, true, false},
      {"range from the start", {206, "image/jpeg", jpeg.substr(0, 6), modified, {}}, 0, true, false},
      {"range further on", {206, "image/jpeg", "middle bytes", modified, {}}, 10, true, false},
      {"not modified", {304, "image/jpeg", "", modified, {}}, -1, false, true},
      {"error page labelled as a picture",
       {200, "image/jpeg", "<html>busy</html>", modified, {}},
       -1,
       false,
       false},
      {"empty picture", {200, "image/jpeg", "", modified, {}}, -1, false, false},
      {"range from the start that is no picture",
       {206, "image/jpeg", "<html>", modified, {}},
       0,
       false,
       false},
      {"a PNG where a JPEG was asked",
       {200, "image/png", "\x89PNG\r\n\x1a\n", modified, {}},
       -1,
       false,
       false},
      {"an envelope", FakeAnswer::ok("<asset/>"), -1, false, false},
      {"a placeholder picture with an error status",
       {404, "image/jpeg", jpeg, modified, {}},
       -1,
       false,
       false},
      {"a picture with a server error status", {503, "image/jpeg", jpeg, modified, {}}, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transport_.route("renditions/64.jpg", c.answer);
    auto call = std::make_shared<KLMivlakGetThumbnailTransaction>("42", "31", session_, parser_);
    call->setStartByteOffset(c.rangeStart);
    call->setEndByteOffset(c.rangeStart + 20);
    run(call);
    EXPECT_EQ(call->success(), c.success);
    EXPECT_EQ(call->notModified(), c.notModified);
    EXPECT_EQ(call->imageData().has_value(), c.success);
    if (c.success) {
      EXPECT_EQ(std::string(call->imageData()->begin(), call->imageData()->end()), c.answer.body);
      EXPECT_EQ(call->lastModified(), "Sat, 12 Dec 2026 10:00:00 GMT");
      ASSERT_TRUE(call->lastModifiedDate().has_value());
      EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(call->lastModifiedDate()->time_since_epoch())
                    .count(),
                1797069600);
    } else {
      EXPECT_EQ(call->lastModified(), std::nullopt);
      EXPECT_EQ(call->lastModifiedDate(), std::nullopt);
    }
  }
}

TEST_F(ContentCallsTest, RenditionWithoutIdsIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(KLMivlakGetThumbnailTransaction(std::nullopt, "31", session_, parser_),
               "KLMivlakGetThumbnailTransaction.*accountID");
}

}  // namespace
