// Albums and album groups: creation, the paged album list and the three forms of an album page.

#include "tests/devserver/ContentFixture.h"

namespace dst {
namespace {

// Page numbers start at 0, so pages 0 through number hold size*(number+1) items. For example, size
// 25 and total 25 on page 0 gives 25 < 25, so no more pages; with total 26 it gives true. Missing
// attributes become -1, which makes number+1 zero and the result false. A non-numeric value makes
// std::stol throw.
bool hasMorePages(const std::string& document) {
  long number = std::stol(xmlValue(document, "results/albums#page_number").value_or("-1"));
  long size = std::stol(xmlValue(document, "results/albums#page_size").value_or("-1"));
  long total = std::stol(xmlValue(document, "results/albums#total_count").value_or("-1"));
  return size * (number + 1) < total;
}

// Twenty-five albums exactly fill one default page, and the twenty-sixth spills onto page 1.
TEST_F(ContentTest, AlbumListsComeInPagesOfTwentyFive) {
  startSignedIn();
  std::vector<std::string> made;
  for (int i = 0; i < 25; ++i) made.push_back(createAlbum("Album " + std::to_string(i)));

  Response first = get("/albums.xml?page_number=0", {});
  expectOK(first);
  EXPECT_EQ(xmlValue(first.body, "results/albums#page_size"), "25");
  EXPECT_EQ(xmlValue(first.body, "results/albums#total_count"), "25");
  // Albums are listed in creation order.
  EXPECT_EQ(listedIDs(first.body, "album"), made);
  EXPECT_FALSE(hasMorePages(first.body));

  made.push_back(createAlbum("Album 25"));
  first = get("/albums.xml?page_number=0");
  EXPECT_EQ(xmlValue(first.body, "results/albums#total_count"), "26");
  EXPECT_TRUE(hasMorePages(first.body));
  Response second = get("/albums.xml?page_number=1");
  expectOK(second);
  EXPECT_EQ(xmlValue(second.body, "results/albums#page_number"), "1");
  // Page 1 holds only the twenty-sixth album.
  EXPECT_EQ(listedIDs(second.body, "album"), std::vector<std::string>{made.back()});
  EXPECT_FALSE(hasMorePages(second.body));
  // A page past the end comes back empty rather than as an error.
  EXPECT_TRUE(listedIDs(get("/albums.xml?page_number=2").body, "album").empty());

  // A negative page number and a zero page size are both refused with code 104.
  expectError(get("/albums.xml?page_number=-1"), 400, "104");
  expectError(get("/albums.xml?page_size=0"), 400, "104");
  // The request is sent without the ticket headers, so it is refused as unauthenticated.
  expectError(client().get(accountURL("/albums.xml")), 401, "110");
  // Another account's albums (the first test account) are not this ticket's to list.
  expectError(client().get(url("/v1.0/accounts/1/albums.xml"), ticket_.headers()), 403, "113");
}

TEST_F(ContentTest, GroupsHoldAlbumsAndAlbumsKeepTheirFields) {
  startSignedIn();
  std::string group = createAlbum("Trips", "album group");
  std::string inGroup = createAlbum("Porto", "album", "+public", group);
  std::string secret = createAlbum("Drafts", "album", "+private");

  Response list = get("/albums.xml?page_number=0");
  expectOK(list);
  // The group is listed alongside the albums, all in creation order.
  EXPECT_EQ(listedIDs(list.body, "album"), (std::vector<std::string>{group, inGroup, secret}));
  struct Expected {
    std::string id, type, access, parent;
  };
  for (const Expected& expected :
       {Expected{group, "album group", "+public", ""}, Expected{inGroup, "album", "+public", group},
        Expected{secret, "album", "+private", ""}}) {
    Response page = get("/albums/" + expected.id + ".xml?page_number=0&page_size=100");
    expectOK(page);
    EXPECT_EQ(xmlValue(page.body, "results/album/type"), expected.type) << expected.id;
    EXPECT_EQ(xmlValue(page.body, "results/album/acl_read"), expected.access) << expected.id;
    // Top-level albums carry no parent_id element, and value_or turns that into "" to compare with
    // an empty parent.
    EXPECT_EQ(xmlValue(page.body, "results/album/parent_id").value_or(""), expected.parent) << expected.id;
    EXPECT_EQ(xmlValue(page.body, "results/album/assets#total_count"), "0");
    EXPECT_FALSE(xmlValue(page.body, "results/album/personal_domain")) << "the account has no personal URL";
  }

  struct Refused {
    std::vector<Part> parts;
    std::string code;
  };
  // In order, the cases are: a missing title (103); a blank title; an unknown type; access without
  // the "+" prefix; a parent that is an album rather than a group; a group inside a group; and a
  // parent id that does not exist (140).
  for (const Refused& refused :
       {Refused{{{"type", "album"}}, "103"}, Refused{{{"title", " "}}, "104"},
        Refused{{{"title", "X"}, {"type", "folder"}}, "104"},
        Refused{{{"title", "X"}, {"acl_read", "public"}}, "104"},
        Refused{{{"title", "X"}, {"parent_id", inGroup}}, "104"},
        Refused{{{"title", "X"}, {"type", "album group"}, {"parent_id", group}}, "104"},
        Refused{{{"title", "X"}, {"parent_id", "999"}}, "140"}})
    expectError(post(accountURL("/albums/create.xml"), refused.parts), refused.code == "140" ? 404 : 400,
                refused.code);
}

TEST_F(ContentTest, AlbumPagesListPhotosWholeAsIdsOrNotAtAll) {
  startSignedIn();
  std::string group = createAlbum("Trips", "album group");
  std::string album = createAlbum("Porto", "album", "+public", group);
  std::string outside = createAlbum("Elsewhere");
  std::vector<std::string> photos;
  for (int i = 0; i < 3; ++i)
    photos.push_back(
        upload(pictureBytes(40, 30), {{"add_to_albums", album}, {"meta[caption]", "P" + std::to_string(i)}}));
  // This photo belongs to another album and must not show up in the Porto album's lists.
  upload(pictureBytes(40, 30), {{"add_to_albums", outside}});

  Response whole = get("/albums/" + album + ".xml?return_assets=true&page_number=0&page_size=100");
  expectOK(whole);
  EXPECT_EQ(listedIDs(whole.body, "asset"), photos);
  EXPECT_EQ(xmlValue(whole.body, "results/album/assets#total_count"), "3");
  // Only the first asset is read, so this checks that full records carry the photo's meta fields.
  EXPECT_EQ(xmlValue(whole.body, "results/album/assets/asset/meta/caption"), "P0");
  EXPECT_EQ(xmlValue(whole.body, "results/album/title"), "Porto");

  Response ids = get("/albums/" + album + ".xml?return=asset_ids&page_number=0&page_size=100");
  expectOK(ids);
  EXPECT_EQ(listedIDs(ids.body, "asset"), photos);
  // The ids form lists the assets but leaves out their meta and file_name.
  EXPECT_FALSE(xmlValue(ids.body, "results/album/assets/asset/meta"));
  EXPECT_FALSE(xmlValue(ids.body, "results/album/assets/asset/file_name"));

  Response bare = get("/albums/" + album + ".xml?page_number=0&page_size=100");
  expectOK(bare);
  // With no return option, no assets are listed, but the count still reports all three.
  EXPECT_TRUE(listedIDs(bare.body, "asset").empty());
  EXPECT_EQ(xmlValue(bare.body, "results/album/assets#total_count"), "3");

  // With a page size of 2, page 0 holds photos 0 and 1, so page 1 holds only photo 2.
  Response secondPage = get("/albums/" + album + ".xml?return=asset_ids&page_number=1&page_size=2");
  EXPECT_EQ(listedIDs(secondPage.body, "asset"), std::vector<std::string>{photos[2]});

  // A group's photos are those of its albums.
  Response groupPage = get("/albums/" + group + ".xml?return=asset_ids&page_number=0&page_size=100");
  EXPECT_EQ(listedIDs(groupPage.body, "asset"), photos);
  // The group was created first, so it is the first album listed, and its count includes the three
  // photos of its album.
  EXPECT_EQ(xmlValue(get("/albums.xml").body, "results/albums/album/assets#total_count"), "3");

  expectError(get("/albums/" + album + ".xml?return=everything"), 400, "104");
  // return_assets accepts only a boolean, so "yes" is refused.
  expectError(get("/albums/" + album + ".xml?return_assets=yes"), 400, "104");
  expectError(get("/albums/999.xml"), 404, "140");
  // An id with a leading zero is not treated as the same album.
  expectError(get("/albums/0" + album + ".xml"), 404, "140");
}

TEST_F(ContentTest, AccountPhotoListTakesIncludeAndExclude) {
  startSignedIn();
  std::string first = upload(pictureBytes(40, 30), {{"meta[caption]", "First"}});
  std::string second = upload(pictureBytes(30, 40));

  Response all = get("/assets.xml?page_number=0&page_size=100");
  expectOK(all);
  EXPECT_EQ(listedIDs(all.body, "asset"), (std::vector<std::string>{first, second}));
  EXPECT_EQ(xmlValue(all.body, "results/assets#total_count"), "2");
  EXPECT_EQ(xmlValue(all.body, "results/assets/asset/meta/caption"), "First");
  // Thumbnails are included unless they are excluded.
  EXPECT_TRUE(xmlValue(all.body, "results/assets/asset/thumbnail"));

  Response onePage = get("/assets.xml?page_number=0&page_size=1");
  EXPECT_EQ(listedIDs(onePage.body, "asset"), std::vector<std::string>{first});
  EXPECT_EQ(xmlValue(onePage.body, "results/assets#total_count"), "2");

  // %5B and %5D encode the brackets, so the include value is asset[id].
  Response idsOnly = get("/assets.xml?page_number=0&page_size=100&include=asset%5Bid%5D&exclude=thumbnail");
  expectOK(idsOnly);
  EXPECT_EQ(listedIDs(idsOnly.body, "asset"), (std::vector<std::string>{first, second}));
  EXPECT_FALSE(xmlValue(idsOnly.body, "results/assets/asset/thumbnail"));
  EXPECT_FALSE(xmlValue(idsOnly.body, "results/assets/asset/meta"));

  Response noThumbnail = get("/assets.xml?exclude=thumbnail");
  EXPECT_FALSE(xmlValue(noThumbnail.body, "results/assets/asset/thumbnail"));
  EXPECT_TRUE(xmlValue(noThumbnail.body, "results/assets/asset/meta"));

  // include needs a qualified name such as asset[id], and exclude refuses unknown fields.
  expectError(get("/assets.xml?include=id"), 400, "104");
  expectError(get("/assets.xml?exclude=asset%5Bsecret%5D"), 400, "104");
}

TEST_F(DevServerTest, DemoSeedHasAlbumsAGroupAndPhotographs) {
  start({"--seed", "demo"});
  Ticket demo = signInOK("demo@example.com");
  Response list = client().get(url("/v1.0/accounts/" + demo.accountID + "/albums.xml"), demo.headers());
  expectOK(list);
  std::vector<std::string> albums = listedIDs(list.body, "album");
  // The counts below assume the demo seed has at least four albums.
  ASSERT_GE(albums.size(), 4u);
  int groups = 0, privateAlbums = 0, inGroup = 0;
  for (const std::string& id : albums) {
    Response page = client().get(
        url("/v1.0/accounts/" + demo.accountID + "/albums/" + id + ".xml?return=asset_ids"), demo.headers());
    expectOK(page);
    // Each comparison adds 1 when true and 0 when false.
    groups += xmlValue(page.body, "results/album/type") == "album group";
    privateAlbums += xmlValue(page.body, "results/album/acl_read") == "+private";
    inGroup += xmlValue(page.body, "results/album/parent_id").has_value();
    EXPECT_EQ(xmlValue(page.body, "results/album/personal_domain"), "demo");
    // Every demo album, the group included, must hold at least one photo.
    EXPECT_NE(xmlValue(page.body, "results/album/assets#total_count"), "0") << id;
  }
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(privateAlbums, 1);
  EXPECT_EQ(inGroup, 2);

  Response photos = client().get(url("/v1.0/accounts/" + demo.accountID + "/assets.xml"), demo.headers());
  std::vector<std::string> ids = listedIDs(photos.body, "asset");
  ASSERT_FALSE(ids.empty());
  // The first photo's 64 rendition must be an image the platform codec can decode.
  Response picture = client().get(
      url("/v1.0/accounts/" + demo.accountID + "/assets/" + ids[0] + "/renditions/64.jpg"), demo.headers());
  EXPECT_EQ(picture.status, 200);
  EXPECT_TRUE(gfx::decodeImage(
      std::span(reinterpret_cast<const uint8_t*>(picture.body.data()), picture.body.size())));
}

TEST_F(DevServerTest, DemoSeedMakesGradientsWithoutPhotographs) {
  klt::TempDir noPhotographs;
  // Points --demo-photos at a folder that does not exist, so the seed has no photographs to load.
  start({"--seed", "demo", "--demo-photos", noPhotographs.path() + "/missing"});
  Ticket demo = signInOK("demo@example.com");
  Response photos = client().get(url("/v1.0/accounts/" + demo.accountID + "/assets.xml"), demo.headers());
  expectOK(photos);
  // Without photographs, the seed makes six gradient images; the first is gradient-1.jpg, 960
  // wide.
  EXPECT_EQ(xmlValue(photos.body, "results/assets#total_count"), "6");
  EXPECT_EQ(xmlValue(photos.body, "results/assets/asset/file_name"), "gradient-1.jpg");
  EXPECT_EQ(xmlValue(photos.body, "results/assets/asset/width"), "960");
}

}  // namespace
}  // namespace dst
