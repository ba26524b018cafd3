// The album, photo list and rendition calls against the local service with the demo account: album
// list paging at the service's 25 albums a page, groups and parents, the three forms of an album
// page, the photo list with and without its properties, and renditions revalidated (304) and in
// byte ranges.

#include <gtest/gtest.h>

#include "Classes/service/KLMivlakGetAlbumTransaction.h"
#include "Classes/service/KLMivlakGetAlbumsTransaction.h"
#include "Classes/service/KLMivlakGetThumbnailTransaction.h"
#include "Classes/service/KLMivlakListAssetsTransaction.h"
#include "Platform/gfx/Codecs.h"
#include "tests/integration/ServiceFixture.h"

namespace {

class AlbumCallsTest : public klt::ServiceIntegrationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(signInFromForm("demo@example.com", "demo1234"), std::nullopt);
    accountID_ = *session_->accountID();
  }

  // Schedules call and waits for its outcome.
  template <typename Call>
  void run(const std::shared_ptr<Call>& call) {
    bool done = false;
    call->setTarget(this, "done", [&](KLMivlakTransaction&) { done = true; });
    call->schedule();
    ASSERT_TRUE(runUntil([&] { return done; }));
  }

  std::shared_ptr<KLMivlakGetAlbumsTransaction> albumPage(int32_t pageNumber) {
    auto call = std::make_shared<KLMivlakGetAlbumsTransaction>(accountID_, session_, parser_);
    call->setPageNumber(pageNumber);
    run(call);
    EXPECT_TRUE(call->success());
    return call;
  }

  std::shared_ptr<KLAlbum> albumTitled(const std::string& title) {
    auto page = albumPage(0);
    for (const auto& album : page->albums())
      if (album->title == title) return album;
    ADD_FAILURE() << "no album " << title;
    return std::make_shared<KLAlbum>();
  }

  // Adds an album to the account through the service's own call.
  void createAlbum(const std::string& title) {
    auto request =
        KLMivlakRequest::withPartialURL("accounts/" + accountID_ + "/albums/create.xml", *session_);
    request->makeIntoPOST();
    request->appendPOSTField("title", title);
    struct Outcome : KLMivlakRequestDelegate {
      int status = 0;
      void mivlakRequestDidSucceed(KLMivlakRequest&, const base::Data&, const std::string&,
                                   const std::optional<std::string>&, int32_t statusCode) override {
        status = statusCode;
      }
      void mivlakRequestDidFail(KLMivlakRequest&, const net::TransportError&) override { status = -1; }
    } outcome;
    request->setDelegate(&outcome);
    request->execute();
    ASSERT_TRUE(runUntil([&] { return outcome.status != 0; }));
    ASSERT_EQ(outcome.status, 200);
  }

  std::shared_ptr<KLMivlakGetThumbnailTransaction> rendition(const std::string& assetID, uint32_t size,
                                                             std::optional<std::string> ifModifiedSince = {},
                                                             int64_t start = -1, int64_t end = -1) {
    auto call = std::make_shared<KLMivlakGetThumbnailTransaction>(accountID_, assetID, session_, parser_);
    call->setSize(size);
    call->setIfModifiedSince(std::move(ifModifiedSince));
    call->setStartByteOffset(start);
    call->setEndByteOffset(end);
    run(call);
    return call;
  }

  std::string accountID_;
};

TEST_F(AlbumCallsTest, AlbumListGroupsAndPaging) {
  auto first = albumPage(0);
  EXPECT_FALSE(first->hasMorePages());
  std::map<std::string, std::shared_ptr<KLAlbum>> byTitle;
  for (const auto& album : first->albums()) byTitle[album->title.value_or("")] = album;
  ASSERT_EQ(byTitle.size(), 5u);
  const KLAlbum& nature = *byTitle.at("Nature");
  EXPECT_EQ(nature.albumType, KLAlbum::Type::AlbumGroup);
  EXPECT_EQ(nature.parentID, std::nullopt);
  for (const char* member : {"Forest", "Water"}) {
    SCOPED_TRACE(member);
    EXPECT_EQ(byTitle.at(member)->albumType, KLAlbum::Type::Album);
    EXPECT_EQ(byTitle.at(member)->parentID, nature.albumID);
    EXPECT_GT(byTitle.at(member)->assetCount, 0);
    EXPECT_TRUE(byTitle.at(member)->isSharable());
  }
  EXPECT_EQ(nature.thumbnailAssetID, byTitle.at("Forest")->thumbnailAssetID)
      << "the group has Forest's cover";
  EXPECT_FALSE(byTitle.at("Private notes")->isSharable());
  EXPECT_EQ(byTitle.at("Landscapes")->personalDomain, "demo");
  EXPECT_EQ(byTitle.at("Landscapes")->accountID, accountID_);
  EXPECT_NE(byTitle.at("Landscapes")->href.value_or("").find("/albums/" + *byTitle.at("Landscapes")->albumID),
            std::string::npos);

  // 25 albums fill the first page exactly; the 26th opens a second one.
  for (int n = 0; n < 20; ++n) createAlbum("Extra " + std::to_string(n));
  auto full = albumPage(0);
  EXPECT_EQ(full->albums().size(), 25u);
  EXPECT_EQ(full->totalCount(), 25);
  EXPECT_FALSE(full->hasMorePages());
  createAlbum("One more");
  auto overflowing = albumPage(0);
  EXPECT_EQ(overflowing->albums().size(), 25u);
  EXPECT_TRUE(overflowing->hasMorePages());
  auto next = overflowing->createNextPageTransaction();
  EXPECT_EQ(next->pageNumber(), 1);
  run(next);
  ASSERT_TRUE(next->success());
  EXPECT_EQ(next->request()->urlRequest().url,
            "https://" + server_.address() + "/v1.0/accounts/" + accountID_ + "/albums.xml?page_number=1");
  EXPECT_EQ(next->pageNumber(), 1);
  EXPECT_EQ(next->albums().size(), 1u);
  EXPECT_FALSE(next->hasMorePages());
}

TEST_F(AlbumCallsTest, TheThreeFormsOfAnAlbumPage) {
  std::shared_ptr<KLAlbum> listed = albumTitled("Landscapes");
  ASSERT_GT(listed->assetCount, 1);

  auto whole = std::make_shared<KLMivlakGetAlbumTransaction>(accountID_, *listed->albumID, session_, parser_);
  run(whole);
  ASSERT_TRUE(whole->success());
  EXPECT_EQ(whole->totalCount(), listed->assetCount);
  ASSERT_EQ(static_cast<int>(whole->assets().size()), listed->assetCount);
  for (const auto& asset : whole->assets()) {
    EXPECT_TRUE(asset->assetID.has_value());
    EXPECT_TRUE(asset->caption.has_value()) << "the demo photos have captions";
    EXPECT_EQ(asset->accountID, accountID_);
  }
  EXPECT_EQ(whole->album()->title, "Landscapes");
  EXPECT_EQ(whole->album()->assetCount, listed->assetCount);
  EXPECT_EQ(whole->album()->thumbnailAssetID, listed->thumbnailAssetID);

  auto ids = std::make_shared<KLMivlakGetAlbumTransaction>(accountID_, *listed->albumID, session_, parser_);
  ids->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AssetIDs);
  ids->setPageSize(2);
  ids->setPageNumber(1);
  run(ids);
  ASSERT_TRUE(ids->success());
  EXPECT_EQ(ids->totalCount(), listed->assetCount);
  ASSERT_EQ(ids->assets().size(), 2u);
  EXPECT_EQ(ids->assets()[0]->assetID, whole->assets()[2]->assetID) << "page 1 of 2 a page";
  EXPECT_TRUE(ids->assets()[0]->href.has_value());
  EXPECT_EQ(ids->assets()[0]->caption, std::nullopt) << "ids only";

  // The album alone refreshes a shared record's own fields, a group's type included.
  auto group = std::make_shared<KLAlbum>(std::nullopt, albumTitled("Nature")->albumID);
  group->accountID = accountID_;
  auto alone = std::make_shared<KLMivlakGetAlbumTransaction>(group, session_, parser_);
  alone->setReturnType(KLMivlakGetAlbumTransaction::ReturnType::AlbumOnly);
  run(alone);
  ASSERT_TRUE(alone->success());
  EXPECT_TRUE(alone->assets().empty());
  EXPECT_GT(alone->totalCount(), 0);
  EXPECT_EQ(group->title, "Nature");
  EXPECT_EQ(group->albumType, KLAlbum::Type::AlbumGroup);
  EXPECT_EQ(group->aclRead, "+public");

  auto missing = std::make_shared<KLMivlakGetAlbumTransaction>(accountID_, "999999", session_, parser_);
  run(missing);
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->apiError(), "140");
  EXPECT_EQ(delegate_.apiErrors, std::vector<std::string>{"140"});
}

TEST_F(AlbumCallsTest, PhotoListWithAndWithoutProperties) {
  auto count = std::make_shared<KLMivlakListAssetsTransaction>(accountID_, session_, parser_);
  run(count);
  ASSERT_TRUE(count->success());
  ASSERT_EQ(count->assets().size(), 1u) << "without fetchAllAssets: page 0 of one photo";
  const int32_t total = count->totalCount();
  EXPECT_GT(total, 1);
  EXPECT_EQ(count->firstImageAssetID(), count->assets()[0]->assetID);
  EXPECT_TRUE(count->assets()[0]->caption.has_value());

  auto all = std::make_shared<KLMivlakListAssetsTransaction>(accountID_, session_, parser_);
  all->setFetchAllAssets(true);
  all->setReturnAllProperties(false);
  all->setPageSize(20);
  run(all);
  ASSERT_TRUE(all->success());
  EXPECT_EQ(all->totalCount(), total);
  ASSERT_EQ(static_cast<int32_t>(all->assets().size()), total);
  EXPECT_EQ(all->firstImageAssetID(), count->firstImageAssetID());
  for (const auto& asset : all->assets()) {
    EXPECT_TRUE(asset->assetID.has_value());
    EXPECT_EQ(asset->caption, std::nullopt) << "only ids were asked for";
  }
}

TEST_F(AlbumCallsTest, RenditionsRevalidatedAndInRanges) {
  auto list = std::make_shared<KLMivlakListAssetsTransaction>(accountID_, session_, parser_);
  run(list);
  ASSERT_TRUE(list->firstImageAssetID().has_value());
  const std::string assetID = *list->firstImageAssetID();

  auto small = rendition(assetID, 64);
  ASSERT_TRUE(small->success());
  ASSERT_TRUE(small->imageData().has_value());
  auto decoded = gfx::decodeImage(*small->imageData());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::max(decoded.value()->size().width, decoded.value()->size().height), 64.0f);
  ASSERT_TRUE(small->lastModified().has_value());
  ASSERT_TRUE(small->lastModifiedDate().has_value());
  EXPECT_EQ(base::dates::formatHTTPDate(*small->lastModifiedDate()), *small->lastModified());

  auto unchanged = rendition(assetID, 64, small->lastModified());
  EXPECT_TRUE(unchanged->notModified());
  EXPECT_FALSE(unchanged->success());
  EXPECT_FALSE(unchanged->imageData().has_value());

  auto older = rendition(assetID, 64, "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_FALSE(older->notModified());
  EXPECT_TRUE(older->success());

  const base::Data& whole = *small->imageData();
  ASSERT_GT(whole.size(), 200u);
  for (int64_t start : {0, 100}) {
    SCOPED_TRACE(start);
    auto part = rendition(assetID, 64, std::nullopt, start, start + 99);
    ASSERT_TRUE(part->success());
    EXPECT_EQ(*part->imageData(), base::Data(whole.begin() + start, whole.begin() + start + 100));
  }

  auto missing = rendition("999999", 64);
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->apiError(), "141");
}

}  // namespace
