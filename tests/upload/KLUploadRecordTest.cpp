// Upload records: what a record file holds, what is refused when it is read back, and the names.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

#include "Classes/upload/KLUploadRecord.h"
#include "Platform/base/Files.h"
#include "Platform/base/PropertyList.h"
#include "Platform/gfx/Codecs.h"
#include "tests/support/TestSupport.h"
#include "tests/upload/UploadPictures.h"

namespace {

KLUploadRecord makeRecord() {
  auto album = std::make_shared<KLAlbum>(std::string("https://x/albums/7"), std::string("7"));
  album->title = "Porto";
  album->accountID = "42";
  album->assetCount = 0;
  auto record =
      KLUploadRecord::recordWithImage(*klt::solidPicture(40, 30), {{"description", "Ribeira"}}, album, 0.4f);
  EXPECT_TRUE(record) << (record ? "" : record.error().message());
  return std::move(record).value();
}

TEST(KLUploadRecord, AFileWrittenReadsBackTheSameRecord) {
  klt::TempDir dir;
  KLUploadRecord record = makeRecord();
  ASSERT_TRUE(record.writeToFolder(dir.path()));
  const std::string path = KLUploadRecord::pathForUUID(dir.path(), record.uuid());
  EXPECT_EQ(path, dir.path() + "/" + record.uuid() + ".upload");

  auto back = KLUploadRecord::uploadAtPath(path);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(back->imageData(), record.imageData());
  EXPECT_EQ(back->metadata(), record.metadata());
  EXPECT_EQ(back->fileName(), record.fileName());
  EXPECT_EQ(back->date(), record.date());
  EXPECT_EQ(back->uuid(), record.uuid());
  ASSERT_TRUE(back->destination());
  EXPECT_EQ(back->destination()->albumID, "7");
  EXPECT_EQ(back->destination()->title, "Porto");
  EXPECT_EQ(back->destination()->assetCount, 0);
  auto image = back->image();
  ASSERT_TRUE(image);
  EXPECT_EQ((*image)->size(), (gfx::Size{40, 30}));

  // A binary property list any reader takes, with the date as a number.
  auto bytes = base::files::read(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
  auto momento = base::plist::parse(*bytes);
  ASSERT_TRUE(momento);
  ASSERT_TRUE(momento->find("date"));
  EXPECT_TRUE(momento->find("date")->real());
  EXPECT_EQ(momento->find("destination")->find("albumID")->toString(), "7");
  EXPECT_EQ(momento->find("accountID"), nullptr) << "no account known: the key is left out";

  // The account it was queued for and the reason of a failed upload come back too.
  auto owned = KLUploadRecord::recordWithImage(
      *klt::solidPicture(8, 8), {}, nullptr, 0.4f, std::chrono::system_clock::now(),
      KLUploadAccount{std::string("42"), std::string("demo@example.com")});
  ASSERT_TRUE(owned);
  const KLUploadRecord failed = owned->withLastFailure("Too large");
  ASSERT_TRUE(failed.writeToFolder(dir.path()));
  auto read = KLUploadRecord::uploadAtPath(KLUploadRecord::pathForUUID(dir.path(), failed.uuid()));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->account().accountID, "42");
  EXPECT_EQ(read->account().username, "demo@example.com");
  EXPECT_EQ(read->lastFailure(), "Too large");
  EXPECT_EQ(read->imageData(), owned->imageData());
}

TEST(KLUploadRecord, NamesFromTheImageTextAndTheLocalTime) {
  klt::ScopedEnv utc("TZ", "UTC");
  auto date = base::dates::fromSecondsSinceReferenceDate(0) + std::chrono::hours(24 * 31 + 9);
  EXPECT_EQ(KLUploadRecord::imageName(date), "Image 200121090000.jpg");

  KLUploadRecord a = makeRecord(), b = makeRecord();
  EXPECT_NE(a.uuid(), b.uuid());
  EXPECT_TRUE(KLUploadRecord::isUUID(a.uuid()));
  EXPECT_EQ(KLUploadRecord::uuidOfPath("/x/" + a.uuid() + ".upload"), a.uuid());
  for (const char* path : {"/x/notes.upload", "/x/../../etc.upload", "/x/A.upload.corrupt", "/x/.upload"})
    EXPECT_EQ(KLUploadRecord::uuidOfPath(path), std::nullopt) << path;
}

// Every field of a damaged memento is refused with a reason; nothing half-read is ever queued.
TEST(KLUploadRecord, ADamagedMementoIsAnErrorNamingTheField) {
  const base::Dictionary good = makeRecord().momento();
  ASSERT_TRUE(KLUploadRecord::recordWithMomento(good));
  struct Case {
    const char* label;
    std::function<void(base::Dictionary&)> damage;
    const char* field;
  };
  const Case cases[] = {
      {"no image", [](auto& d) { d.erase("imageData"); }, "imageData"},
      {"empty image", [](auto& d) { d["imageData"] = base::Data{}; }, "imageData"},
      {"image as text", [](auto& d) { d["imageData"] = "jpeg"; }, "imageData"},
      {"metadata a list", [](auto& d) { d["metadata"] = base::Array{}; }, "metadata"},
      {"metadata value a number",
       [](auto& d) {
         d["metadata"] = base::Dictionary{{"description", 3}};
       },
       "metadata"},
      {"destination text", [](auto& d) { d["destination"] = "7"; }, "destination"},
      {"destination without album",
       [](auto& d) {
         d["destination"] = base::Dictionary{{"title", "T"}};
       },
       "destination"},
      {"no file name", [](auto& d) { d.erase("fileName"); }, "fileName"},
      {"empty file name", [](auto& d) { d["fileName"] = ""; }, "fileName"},
      {"date text", [](auto& d) { d["date"] = "yesterday"; }, "date"},
      {"date not finite", [](auto& d) { d["date"] = std::numeric_limits<double>::infinity(); }, "date"},
      {"no uuid", [](auto& d) { d.erase("uuid"); }, "uuid"},
      {"uuid a path", [](auto& d) { d["uuid"] = "../../../home/user/.bashrc"; }, "uuid"},
      {"account id a number", [](auto& d) { d["accountID"] = 42; }, "accountID"},
      {"user name empty", [](auto& d) { d["username"] = ""; }, "username"},
      {"failure a list", [](auto& d) { d["lastFailure"] = base::Array{}; }, "lastFailure"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.label);
    base::Dictionary damaged = good;
    test.damage(damaged);
    auto record = KLUploadRecord::recordWithMomento(damaged);
    ASSERT_FALSE(record);
    EXPECT_NE(record.error().message().find(std::string("\"") + test.field + "\""), std::string::npos)
        << record.error().message();
  }
  EXPECT_FALSE(KLUploadRecord::recordWithMomento(base::Array{}));
  // Without a destination and metadata the record is whole.
  base::Dictionary bare = good;
  bare.erase("destination");
  bare.erase("metadata");
  auto record = KLUploadRecord::recordWithMomento(bare);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->destination(), nullptr);
  EXPECT_TRUE(record->metadata().empty());
}

TEST(KLUploadRecord, AFileThatIsNotItsRecordsIsRefused) {
  klt::TempDir dir;
  KLUploadRecord record = makeRecord();
  ASSERT_TRUE(record.writeToFolder(dir.path()));
  const std::string path = KLUploadRecord::pathForUUID(dir.path(), record.uuid());

  // Under another UUID's name: it would never be deleted after its upload.
  const std::string renamed = KLUploadRecord::pathForUUID(dir.path(), "00000000-0000-4000-8000-000000000000");
  ASSERT_EQ(::rename(path.c_str(), renamed.c_str()), 0);
  EXPECT_FALSE(KLUploadRecord::uploadAtPath(renamed));

  ASSERT_TRUE(base::files::writeAtomically(path, std::string("not a property list")));
  EXPECT_FALSE(KLUploadRecord::uploadAtPath(path));
  EXPECT_FALSE(KLUploadRecord::uploadAtPath(dir.file("missing.upload")));
}

TEST(KLUploadRecord, AFolderThatCannotBeWrittenIsAnError) {
  klt::TempDir dir;
  ASSERT_TRUE(base::files::writeAtomically(dir.file("file"), std::string("x")));
  auto written = makeRecord().writeToFolder(dir.file("file"));  // a file where the folder should be
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("could not be queued"), std::string::npos);
}

}  // namespace
