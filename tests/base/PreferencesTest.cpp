#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/base/Files.h"
#include "Platform/base/Preferences.h"
#include "Platform/base/PropertyList.h"
#include "tests/support/TestSupport.h"

using base::Array;
using base::Data;
using base::Dictionary;
using base::Preferences;
using base::Value;

namespace {

// The environment variable through which the parent test hands its file to the child process.
constexpr const char* kChildFileVariable = "KLMOBILE_PREFERENCES_CHILD_FILE";

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string readBytes(const std::string& path) {
  auto bytes = base::files::read(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void storeOneOfEach(Preferences& p) {
  p.set("string", "caf\xC3\xA9");
  p.set("integer", int64_t{-42});
  p.set("real", 0.25);
  p.set("boolean", true);
  p.set("dictionary", Dictionary{{"albumID", "7"}, {"assetCount", 3}});
  p.set("array", Array{1, "two"});
  p.set("data", Data{0, 0xFF});
}

void expectOneOfEach(const Preferences& p) {
  EXPECT_EQ(p.string("string"), "caf\xC3\xA9");
  EXPECT_EQ(p.integer("integer"), -42);
  EXPECT_EQ(p.real("real"), 0.25);
  EXPECT_EQ(p.boolean("boolean"), true);
  EXPECT_EQ(p.dictionary("dictionary"), (Dictionary{{"albumID", "7"}, {"assetCount", 3}}));
  EXPECT_EQ(p.array("array"), (Array{1, "two"}));
  EXPECT_EQ(p.data("data"), (Data{0, 0xFF}));
}

}  // namespace

TEST(Preferences, ValuesSurviveANewInstance) {
  klt::TempDir dir;
  std::string path = dir.file("KLMobile/Preferences.plist");
  {
    Preferences p(path);
    EXPECT_FALSE(p.contains("string"));
    storeOneOfEach(p);
    expectOneOfEach(p);
    p.set("gone", 1);
    p.remove("gone");
    p.set("also gone", "x");
    p.set("also gone", Value());
  }
  Preferences again(path);
  expectOneOfEach(again);
  EXPECT_FALSE(again.contains("gone"));
  EXPECT_FALSE(again.contains("also gone"));
  EXPECT_EQ(again.all().size(), 7u);
  EXPECT_TRUE(again.isSaving());
}

// Run only as the child of the next test: reads what the parent stored, then changes it.
TEST(PreferencesChildProcess, DISABLED_ReadsAndChangesTheParentsFile) {
  const char* path = std::getenv(kChildFileVariable);
  ASSERT_TRUE(path);
  Preferences p(path);
  expectOneOfEach(p);
  p.remove("array");
  p.set("child", "was here");
}

TEST(Preferences, AnotherProcessReadsAndChangesTheFile) {
  klt::TempDir dir;
  std::string path = dir.file("Preferences.plist");
  {
    Preferences p(path);
    storeOneOfEach(p);
  }
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string out;
  int status =
      klt::runCommand(std::string(kChildFileVariable) + "='" + path + "' '" + self +
                          "' --gtest_also_run_disabled_tests"
                          " --gtest_filter=PreferencesChildProcess.DISABLED_ReadsAndChangesTheParentsFile"
                          " 2>&1",
                      &out);
  ASSERT_EQ(status, 0) << out;
  ASSERT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;

  Preferences after(path);
  EXPECT_EQ(after.string("child"), "was here");
  EXPECT_FALSE(after.contains("array"));
  EXPECT_EQ(after.integer("integer"), -42);

  // An independent reader sees a binary property list with the same values.
  EXPECT_EQ(readBytes(path).substr(0, 8), "bplist00");
  std::string python = dir.file("check.py");
  std::ofstream(python) << "import plistlib, sys\n"
                           "v = plistlib.load(open(sys.argv[1], 'rb'))\n"
                           "want = {'string': 'caf\\u00e9', 'integer': -42, 'real': 0.25, 'boolean': True,\n"
                           "        'dictionary': {'albumID': '7', 'assetCount': 3}, 'data': b'\\x00\\xff',\n"
                           "        'child': 'was here'}\n"
                           "sys.exit(0 if v == want else print(repr(v)) or 1)\n";
  out.clear();
  EXPECT_EQ(klt::runCommand("python3 '" + python + "' '" + path + "' 2>&1", &out), 0) << out;
}

TEST(Preferences, ReadsConvertTheStoredType) {
  klt::TempDir dir;
  Preferences p(dir.file("Preferences.plist"));
  p.set("number text", "0.7");
  p.set("yes", "YES");
  p.set("real", 2.75);
  p.set("bool", true);
  p.set("dict", Dictionary{{"a", 1}});
  p.set("zero", 0);

  EXPECT_EQ(p.real("number text"), 0.7);
  EXPECT_EQ(p.integer("number text"), 0);
  EXPECT_EQ(p.boolean("yes"), true);
  EXPECT_EQ(p.real("yes"), std::nullopt);
  EXPECT_EQ(p.integer("real"), 2);
  EXPECT_EQ(p.string("real"), "2.75");
  EXPECT_EQ(p.real("bool"), 1.0);
  EXPECT_EQ(p.boolean("zero"), false);
  EXPECT_EQ(p.string("dict"), std::nullopt);
  EXPECT_EQ(p.array("dict"), std::nullopt);
  EXPECT_EQ(p.dictionary("real"), std::nullopt);
  EXPECT_EQ(p.data("number text"), std::nullopt);
  EXPECT_EQ(p.string("absent"), std::nullopt);
  EXPECT_EQ(p.object("real"), Value(2.75));
}

TEST(Preferences, ADamagedFileIsMovedAsideAndTheStoreStartsEmpty) {
  Data valid = base::plist::serialize(Dictionary{{"a", 1}}, base::plist::Format::Binary);
  const std::string damaged[] = {
      "not a property list",
      "",
      std::string(valid.begin(), valid.end() - 5),  // cut short
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>1</integer></array></plist>",
  };
  for (const auto& contents : damaged) {
    klt::TempDir dir;
    std::string path = dir.file("Preferences.plist");
    writeBytes(path, contents);

    testing::internal::CaptureStderr();
    Preferences p(path);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(p.all().empty());
    EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
    EXPECT_NE(messages.find(path + ".corrupt"), std::string::npos) << messages;

    p.set("fresh", true);
    EXPECT_EQ(readBytes(path + ".corrupt"), contents);
    EXPECT_EQ(Preferences(path).boolean("fresh"), true);
    EXPECT_EQ(filesIn(dir.path()),
              (std::vector<std::string>{"Preferences.plist", "Preferences.plist.corrupt"}));
  }
}

TEST(Preferences, WritesReplaceTheFileWholeAndLeaveNoTemporaryFile) {
  klt::TempDir dir;
  std::string path = dir.file("Preferences.plist");
  Preferences p(path);
  for (int i = 0; i < 20; ++i) {
    p.set("counter", i);
    auto onDisk = base::plist::readFile(path);
    ASSERT_TRUE(onDisk);
    ASSERT_EQ(onDisk->find("counter")->toInteger(), i);
  }
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"Preferences.plist"});
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Preferences, AnUnwritableFolderKeepsChangesInMemoryWithOneMessage) {
  klt::TempDir dir;
  writeBytes(dir.file("not-a-folder"), "x");  // blocks the folder even for root
  std::string path = dir.file("not-a-folder/KLMobile/Preferences.plist");

  testing::internal::CaptureStderr();
  Preferences p(path);
  p.set("a", 1);
  p.set("b", 2);
  p.remove("a");
  std::string messages = testing::internal::GetCapturedStderr();

  EXPECT_EQ(p.integer("b"), 2);
  EXPECT_FALSE(p.contains("a"));
  EXPECT_FALSE(p.isSaving());
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  EXPECT_NE(messages.find(path), std::string::npos) << messages;
}

TEST(Preferences, AFileThatCannotBeReadIsNeverReplaced) {
  klt::TempDir dir;
  std::string path = dir.file("Preferences.plist");
  std::filesystem::create_directory(path);  // reading fails, and moving it aside would hide it
  std::filesystem::create_directory(path + ".corrupt");
  writeBytes(path + ".corrupt/keep", "x");

  testing::internal::CaptureStderr();
  Preferences p(path);
  p.set("a", 1);
  std::string messages = testing::internal::GetCapturedStderr();

  EXPECT_EQ(p.integer("a"), 1);
  EXPECT_FALSE(p.isSaving());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  EXPECT_EQ(readBytes(path + ".corrupt/keep"), "x");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
}

TEST(Preferences, ChangesFromManyThreadsAllReachTheFile) {
  klt::TempDir dir;
  std::string path = dir.file("Preferences.plist");
  Preferences p(path);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&p, t] {
      for (int i = 0; i < 25; ++i) {
        std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
        p.set(key, i);
        (void)p.integer(key);
        (void)p.all();
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Preferences(path).all().size(), 100u);
}

TEST(Preferences, TheStandardStoreLivesInTheConfigFolder) {
  // The test main points XDG_CONFIG_HOME at a temporary folder.
  Preferences& standard = Preferences::standard();
  EXPECT_EQ(&standard, &Preferences::standard());
  EXPECT_EQ(standard.path(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/KLMobile/Preferences.plist");
  standard.set("standard test", "x");
  EXPECT_EQ(Preferences(standard.path()).string("standard test"), "x");
  standard.remove("standard test");
}

namespace {

// Writes in the background: the caller never waits for the disk, the writes keep the order of the
// changes, and the newest contents always end on the disk, also when the object goes away.
TEST(Preferences, BackgroundWritesLeaveTheCallerAtOnceAndEndWithTheNewestValue) {
  klt::TempDir dir;
  std::string path = dir.file("Preferences.plist");
  std::mutex gate;
  std::vector<int64_t> written;  // the "step" of each write, in the order they reached the writer
  std::vector<std::thread::id> writers;
  {
    Preferences p(path);
    p.setFileWriter([&](const std::string& file, const Value& contents) {
      std::lock_guard held(gate);  // the disk is slow while the test holds the gate
      writers.push_back(std::this_thread::get_id());
      const Value* step = contents.find("step");
      written.push_back(step ? step->toInteger().value_or(-1) : -1);
      return base::plist::writeFile(file, contents, base::plist::Format::Binary, 0600);
    });
    p.writeInBackground();
    EXPECT_TRUE(p.writesInBackground());
    {
      std::lock_guard held(gate);
      for (int step = 1; step <= 50; ++step) {
        p.set("step", step);  // would wait on the gate forever if the write were made here
        EXPECT_EQ(p.integer("step"), step) << "the value takes effect at once";
      }
    }
    p.flush();
    auto onDisk = base::plist::readFile(path);
    ASSERT_TRUE(onDisk);
    EXPECT_EQ(onDisk->find("step")->toInteger(), 50);
    ASSERT_FALSE(written.empty());
    EXPECT_LE(written.size(), 50u) << "a waiting write is replaced by a newer one";
    EXPECT_TRUE(std::is_sorted(written.begin(), written.end())) << "never an older value after a newer";
    EXPECT_EQ(written.back(), 50);
    for (std::thread::id writer : writers) EXPECT_NE(writer, std::this_thread::get_id());

    // The last change before the object goes away still reaches the disk.
    p.set("step", 51);
  }
  EXPECT_EQ(Preferences(path).integer("step"), 51);
}

TEST(Preferences, BackgroundWritesStillReportAFolderThatCannotBeWritten) {
  klt::TempDir dir;
  writeBytes(dir.file("not-a-folder"), "x");
  testing::internal::CaptureStderr();
  Preferences p(dir.file("not-a-folder/Preferences.plist"));
  p.writeInBackground();
  p.set("a", 1);
  EXPECT_FALSE(p.isSaving());
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.integer("a"), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
}

}  // namespace
