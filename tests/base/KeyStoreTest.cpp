/*
 * Checks the key stores three ways. A parameterized contract runs the same add, find, update and
 * remove sequences against the file store and the Secret Service store, each opened through
 * Backend::open. The fixture skips a backend that cannot be opened, unless the environment says
 * the test keyring is running. Tests of the file store alone cover file and folder modes,
 * replacement by rename, damaged files moved aside, and unreadable or unwritable paths. The
 * selection tests set environment variables with klt::ScopedEnv, call KeyStore::createDefault, and
 * check which backend it picks and that it prints nothing on stderr.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Platform/base/FileKeyStore.h"
#include "Platform/base/Files.h"
#include "Platform/base/KeyStore.h"
#include "Platform/base/PropertyList.h"
#include "Platform/base/SecretServiceKeyStore.h"
#include "tests/support/TestSupport.h"

namespace {

using base::Data;
using base::KeyStore;
using base::KeyStoreItem;
using base::KeyStoreQuery;
namespace keystore = base::keystore;

// Copies the characters of text as bytes, without a terminating zero.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Set by tests/secret-service/run-with-secret-service.sh once its keyring is up: from then on a
// Secret Service that cannot be used is a failure, not a reason to skip.
bool secretServiceExpected() {
  const char* expected = std::getenv("KLMOBILE_TEST_SECRET_SERVICE");
  // Only the exact value 1 counts; any other value, or an unset variable, means the keyring is not
  // expected.
  return expected && std::string(expected) == "1";
}

// Account names unique to this process and test, so items left in a real keyring by an earlier
// run never meet this one's.
std::string uniqueAccount(const std::string& name) {
  // The counter is shared by every test in the process, so each call yields a new account even
  // within one test. The process id keeps separate runs apart.
  static std::atomic<int> counter{0};
  return name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "@example.com";
}

// A backend under test: makes a store, and a second, independent store on the same data.
struct Backend {
  std::string name;
  // Returns null and fills whyNot on failure. The file backend uses folder; the Secret Service
  // backend ignores it and reaches the session's keyring.
  std::function<std::unique_ptr<KeyStore>(const std::string& folder, std::string* whyNot)> open;
  friend void PrintTo(const Backend& backend, std::ostream* out) { *out << backend.name; }
};

std::unique_ptr<KeyStore> openFileStore(const std::string& folder, std::string*) {
  // Keeps the data in a file named keystore inside folder, so opening again with the same folder
  // reaches the same items.
  return std::make_unique<base::FileKeyStore>(folder + "/keystore");
}

std::unique_ptr<KeyStore> openSecretService(const std::string&, std::string* whyNot) {
  // connect reports failure as an error whose message becomes the reason for skipping or failing.
  auto store = base::SecretServiceKeyStore::connect();
  if (!store) {
    *whyNot = store.error().message();
    return nullptr;
  }
  return store.releaseValue();
}

class KeyStoreContract : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string whyNot;
    // Each test gets its own temporary folder, so file-store tests never see another test's items.
    store_ = GetParam().open(dir_.path(), &whyNot);
    if (!store_) {
      // FAIL returns from SetUp, so the skip below is reached only when the keyring is not
      // expected. Either way, the test body does not run.
      if (secretServiceExpected())
        FAIL() << GetParam().name << " is unavailable under the test keyring: " << whyNot;
      GTEST_SKIP() << GetParam().name << " is not available here (" << whyNot
                   << "); run under tests/secret-service/run-with-secret-service.sh";
    }
  }

  std::unique_ptr<KeyStore> reopen() {
    std::string whyNot;
    auto store = GetParam().open(dir_.path(), &whyNot);
    // Not fatal here; callers check the pointer themselves.
    EXPECT_TRUE(store) << whyNot;
    return store;
  }

  KeyStoreItem item(const std::string& account, const std::string& service, const Data& data) {
    // The label is set to the service, which the label test relies on when it queries with the
    // service as label.
    return KeyStoreItem{base::KeyClass::GenericPassword, account, service, service, data};
  }
  KeyStoreQuery query(const std::string& account, const std::string& service,
                      std::optional<std::string> label = std::nullopt) {
    // A missing label matches an item whatever its label.
    return KeyStoreQuery{base::KeyClass::GenericPassword, account, service, std::move(label)};
  }
  // The stored data, or the failing status as text so mismatches read well.
  std::string stored(KeyStore& store, const KeyStoreQuery& q) {
    Data data;
    base::KeyStoreStatus status = store.find(q, &data);
    // Returning text lets one EXPECT_EQ show either the wrong data or the status that came
    // instead.
    if (status != keystore::kSuccess) return "status " + std::to_string(status);
    return std::string(data.begin(), data.end());
  }

  klt::TempDir dir_;
  std::unique_ptr<KeyStore> store_;
};

TEST_P(KeyStoreContract, AddFindUpdateRemoveLifecycle) {
  const std::string account = uniqueAccount("lifecycle");
  const std::string service = "api.example.test";
  // Binary data with a zero byte and bytes that are not UTF-8 must survive unchanged.
  const Data secret{'p', 0, 0xff, 0xfe, 'w'};

  // On a fresh account every operation reports not found. find accepts a null data pointer when
  // only presence matters.
  EXPECT_EQ(store_->find(query(account, service), nullptr), keystore::kItemNotFound);
  EXPECT_EQ(store_->update(query(account, service), bytes("x")), keystore::kItemNotFound);
  EXPECT_EQ(store_->remove(query(account, service)), keystore::kItemNotFound);

  ASSERT_EQ(store_->add(item(account, service, secret)), keystore::kSuccess);
  Data found;
  ASSERT_EQ(store_->find(query(account, service), &found), keystore::kSuccess);
  EXPECT_EQ(found, secret);

  // Same class, account and service: a duplicate whatever the label, and the first item stays.
  KeyStoreItem other = item(account, service, bytes("other"));
  other.label = "another label";
  // The label is not part of an item's identity, so a differing label still makes a duplicate.
  EXPECT_EQ(store_->add(other), keystore::kDuplicateItem);
  ASSERT_EQ(store_->find(query(account, service), &found), keystore::kSuccess);
  EXPECT_EQ(found, secret);

  EXPECT_EQ(store_->update(query(account, service), bytes("second")), keystore::kSuccess);
  EXPECT_EQ(stored(*store_, query(account, service)), "second");
  // Empty data is a valid value: the item stays and is found with no bytes, which differs from a
  // missing item.
  EXPECT_EQ(store_->update(query(account, service), Data{}), keystore::kSuccess);
  EXPECT_EQ(stored(*store_, query(account, service)), "");

  EXPECT_EQ(store_->remove(query(account, service)), keystore::kSuccess);
  EXPECT_EQ(store_->find(query(account, service), nullptr), keystore::kItemNotFound);
  EXPECT_EQ(store_->remove(query(account, service)), keystore::kItemNotFound);
  // After removal, the same identity can be added again.
  EXPECT_EQ(store_->add(item(account, service, bytes("again"))), keystore::kSuccess);
  EXPECT_EQ(stored(*store_, query(account, service)), "again");
  // Removing at the end keeps the Secret Service backend's real keyring from collecting test
  // items.
  store_->remove(query(account, service));
}

TEST_P(KeyStoreContract, ItemsAreIdentifiedByAccountAndService) {
  const std::string alice = uniqueAccount("alice"), bob = uniqueAccount("bob");
  const std::string live = "api.example.test", staging = "staging.example.test";
  ASSERT_EQ(store_->add(item(alice, live, bytes("a-live"))), keystore::kSuccess);
  ASSERT_EQ(store_->add(item(alice, staging, bytes("a-staging"))), keystore::kSuccess);
  ASSERT_EQ(store_->add(item(bob, live, bytes("b-live"))), keystore::kSuccess);

  // Changing one item leaves untouched the items that share only its account or only its service.
  EXPECT_EQ(store_->update(query(alice, live), bytes("a-live-2")), keystore::kSuccess);
  EXPECT_EQ(store_->remove(query(bob, live)), keystore::kSuccess);

  EXPECT_EQ(stored(*store_, query(alice, live)), "a-live-2");
  EXPECT_EQ(stored(*store_, query(alice, staging)), "a-staging");
  // Bob's item was removed, so stored returns the status of a missing item as text.
  EXPECT_EQ(stored(*store_, query(bob, live)), "status -25300");
  store_->remove(query(alice, live));
  store_->remove(query(alice, staging));
}

TEST_P(KeyStoreContract, LabelInQueryMustMatchWhenGiven) {
  const std::string account = uniqueAccount("label");
  const std::string service = "api.example.test";
  ASSERT_EQ(store_->add(item(account, service, bytes("secret"))), keystore::kSuccess);

  // A given label that differs from the stored one makes find, update and remove all miss, and
  // none of them changes the item.
  EXPECT_EQ(store_->find(query(account, service, "wrong label"), nullptr), keystore::kItemNotFound);
  EXPECT_EQ(store_->update(query(account, service, "wrong label"), bytes("changed")),
            keystore::kItemNotFound);
  EXPECT_EQ(store_->remove(query(account, service, "wrong label")), keystore::kItemNotFound);
  // item() stored the service as label, so passing the same string as label matches.
  EXPECT_EQ(stored(*store_, query(account, service, service)), "secret");

  EXPECT_EQ(store_->update(query(account, service, service), bytes("changed")), keystore::kSuccess);
  EXPECT_EQ(stored(*store_, query(account, service)), "changed");
  EXPECT_EQ(store_->remove(query(account, service, service)), keystore::kSuccess);
  EXPECT_EQ(store_->find(query(account, service), nullptr), keystore::kItemNotFound);
}

TEST_P(KeyStoreContract, ItemsOutliveTheStoreInstance) {
  const std::string account = uniqueAccount("survivor");
  const std::string service = "api.example.test";
  ASSERT_EQ(store_->add(item(account, service, bytes("kept"))), keystore::kSuccess);
  // The first instance is destroyed before reopening, so the items must come from the backing
  // storage.
  store_.reset();

  std::unique_ptr<KeyStore> second = reopen();
  ASSERT_TRUE(second);
  EXPECT_EQ(stored(*second, query(account, service)), "kept");
  // Duplicate detection also works across instances.
  EXPECT_EQ(second->add(item(account, service, bytes("dup"))), keystore::kDuplicateItem);
  EXPECT_EQ(second->remove(query(account, service)), keystore::kSuccess);
}

// Tests are named after Backend::name, for example
// Backends/KeyStoreContract.AddFindUpdateRemoveLifecycle/file.
INSTANTIATE_TEST_SUITE_P(Backends, KeyStoreContract,
                         ::testing::Values(Backend{"file", openFileStore},
                                           Backend{"SecretService", openSecretService}),
                         [](const auto& info) { return info.param.name; });

// The file backend on its own.

class FileKeyStoreTest : public ::testing::Test {
 protected:
  // The file sits in a subfolder that does not exist yet, so the first write must create it.
  std::string path() const { return dir_.file("KLMobile/keystore"); }
  KeyStoreItem item(const std::string& account, const std::string& data) {
    return KeyStoreItem{base::KeyClass::GenericPassword, account, "api.example.test", "api.example.test",
                        bytes(data)};
  }
  KeyStoreQuery query(const std::string& account) {
    return KeyStoreQuery{base::KeyClass::GenericPassword, account, "api.example.test", std::nullopt};
  }
  std::string stored(KeyStore& store, const std::string& account) {
    Data data;
    base::KeyStoreStatus status = store.find(query(account), &data);
    if (status != keystore::kSuccess) return "status " + std::to_string(status);
    return std::string(data.begin(), data.end());
  }

  klt::TempDir dir_;
};

TEST_F(FileKeyStoreTest, FileIsPrivateAndReplacedAtomically) {
  base::FileKeyStore store(path());
  ASSERT_EQ(store.add(item("me@example.com", "first")), keystore::kSuccess);

  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(base::files::parentOf(path()).c_str(), &st), 0);
  // Masking with 077 checks that group and others have no access at all to the created folder.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the folder of a new key store is private too";

  // A reader holding the old file keeps seeing a whole old file: the new one is renamed over it,
  // not written into it.
  const std::string reader = dir_.file("reader");
  // The hard link is taken before the update, so it names the file as it was then.
  ASSERT_EQ(::link(path().c_str(), reader.c_str()), 0);
  ASSERT_EQ(store.update(query("me@example.com"), bytes("second")), keystore::kSuccess);
  EXPECT_EQ(stored(store, "me@example.com"), "second");
  base::FileKeyStore readerStore(reader);
  EXPECT_EQ(stored(readerStore, "me@example.com"), "first");

  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the key store itself remains, so the rename leaves no temporary file behind.
  for (const auto& entry : std::filesystem::directory_iterator(base::files::parentOf(path())))
    EXPECT_EQ(entry.path().filename(), "keystore") << "left behind: " << entry.path();
}

TEST_F(FileKeyStoreTest, WidenedFileModeIsNarrowedOnNextWrite) {
  base::FileKeyStore store(path());
  ASSERT_EQ(store.add(item("me@example.com", "secret")), keystore::kSuccess);
  // Widen the mode from outside the store; the next write must bring it back to owner-only.
  ASSERT_EQ(::chmod(path().c_str(), 0644), 0);
  ASSERT_EQ(store.add(item("you@example.com", "other")), keystore::kSuccess);
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileKeyStoreTest, DamagedFileIsMovedAsideAndStoreStartsEmpty) {
  auto plistBytes = [](const base::Value& value) {
    return base::plist::serialize(value, base::plist::Format::Binary);
  };
  // A well-formed item. Each damaged case below starts either from it or from a top-level
  // dictionary with version and items.
  base::Dictionary goodItem{{"class", "genp"},
                            {"account", "me@example.com"},
                            {"service", "api.example.test"},
                            {"label", "api.example.test"},
                            {"data", bytes("secret")}};
  base::Dictionary itemWithoutData = goodItem;
  itemWithoutData.erase("data");
  base::Dictionary itemOfOtherClass = goodItem;
  itemOfOtherClass["class"] = "inet";

  struct Case {
    const char* name;
    Data contents;
  } cases[] = {
      {"empty file", {}},
      {"not a property list", bytes("this is not a key store\n")},
      {"truncated property list",
       [&] {
         Data d = plistBytes(base::Dictionary{{"version", 1}, {"items", base::Array{goodItem}}});
         // Cutting a binary property list in half leaves it unreadable.
         d.resize(d.size() / 2);
         return d;
       }()},
      {"array at the top", plistBytes(base::Array{goodItem})},
      {"unknown version", plistBytes(base::Dictionary{{"version", 2}, {"items", base::Array{goodItem}}})},
      {"item without data",
       plistBytes(base::Dictionary{{"version", 1}, {"items", base::Array{itemWithoutData}}})},
      {"item of another class",
       plistBytes(base::Dictionary{{"version", 1}, {"items", base::Array{itemOfOtherClass}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so one case's .corrupt file cannot be mistaken for another's.
    klt::TempDir dir;
    const std::string file = dir.file("keystore");
    ASSERT_TRUE(base::files::writeAtomically(file, c.contents, 0600));

    base::FileKeyStore store(file);
    ::testing::internal::CaptureStderr();
    // Loading happens on first use: the damaged file is renamed to its path plus .corrupt, and the
    // store behaves as empty.
    EXPECT_EQ(store.find(query("me@example.com"), nullptr), keystore::kItemNotFound);
    std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(file + ".corrupt"), std::string::npos) << message;
    // Exactly one line is printed about the move.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(base::files::read(file + ".corrupt"), c.contents) << "the damaged file is kept as it was";

    ::testing::internal::CaptureStderr();
    // Later operations work on the new, empty store and print nothing more.
    EXPECT_EQ(store.add(item("me@example.com", "fresh")), keystore::kSuccess);
    EXPECT_EQ(stored(store, "me@example.com"), "fresh");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "one message, not one per operation";
    // Writing the new store leaves the moved-aside copy unchanged.
    EXPECT_EQ(base::files::read(file + ".corrupt"), c.contents);
  }
}

TEST_F(FileKeyStoreTest, UnreadableOrUnwritableFileIsAFailureNotAnEmptyStore) {
  // A folder where the file should be cannot be read; it is not damaged data and is left alone.
  ASSERT_TRUE(base::files::createDirectories(path()));
  // A directory at the file's path makes reading fail for a reason other than damaged data, so
  // both reading and writing report kNotAvailable rather than an empty store.
  base::FileKeyStore unreadable(path());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(unreadable.find(query("me@example.com"), nullptr), keystore::kNotAvailable);
  EXPECT_EQ(unreadable.add(item("me@example.com", "secret")), keystore::kNotAvailable);
  ::testing::internal::GetCapturedStderr();
  // Whatever was printed is discarded unchecked. The unreadable path is not renamed to .corrupt,
  // as damaged data would be.
  EXPECT_FALSE(base::files::exists(path() + ".corrupt"));

  // A file where the folder should be: nothing can be written, and the caller hears so.
  const std::string blocker = dir_.file("blocker");
  ASSERT_TRUE(base::files::writeAtomically(blocker, std::string("x")));
  // The parent of this path is a regular file, so neither the folder nor the file can be created.
  base::FileKeyStore unwritable(blocker + "/keystore");
  EXPECT_EQ(unwritable.add(item("me@example.com", "secret")), keystore::kNotAvailable);
}

TEST_F(FileKeyStoreTest, DefaultPathIsUnderTheUsersDataFolder) {
  klt::ScopedUserDirs user;
  // The default path is built from the user's data folder, which ScopedUserDirs points at its
  // temporary root.
  EXPECT_EQ(base::FileKeyStore::defaultPath(), user.root() + "/data/KLMobile/keystore");
}

// Choosing the backend.

class KeyStoreSelection : public ::testing::Test {
 protected:
  // The backend createDefault() picks, and what it printed on stderr.
  std::string chosen(std::string* message = nullptr) {
    ::testing::internal::CaptureStderr();
    // Capturing stderr around the call records anything createDefault prints while probing.
    std::unique_ptr<KeyStore> store = KeyStore::createDefault();
    std::string printed = ::testing::internal::GetCapturedStderr();
    if (message) *message = printed;
    // "none" stands for a null store.
    return store ? store->backendName() : "none";
  }

  // connect() refused with the reason given, as a case where no Secret Service runs (so that the
  // file store is chosen without a word).
  static void expectNotRunning(const base::ErrorOr<std::unique_ptr<base::SecretServiceKeyStore>>& store,
                               const std::string& reason) {
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().message(), reason);
    EXPECT_EQ(store.error().code<base::SecretServiceUnavailable>(),
              base::SecretServiceUnavailable::NotRunning);
  }

  klt::ScopedUserDirs user_;
};

TEST_F(KeyStoreSelection, EnvironmentForcesTheFileStore) {
  klt::ScopedEnv force("KLMOBILE_KEYSTORE", "file");
  EXPECT_EQ(chosen(), "file");
}

TEST_F(KeyStoreSelection, NoSessionBusMeansTheFileStoreWithoutStartingOne) {
  klt::TempDir runtime;
  // A null value unsets the variable, so selection is not forced to the file store.
  klt::ScopedEnv unforced("KLMOBILE_KEYSTORE", nullptr);
  klt::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // An empty runtime folder offers no bus socket there either.
  klt::ScopedEnv emptyRuntime("XDG_RUNTIME_DIR", runtime.path().c_str());
  // With a display, a careless client would autolaunch a bus of its own.
  klt::ScopedEnv display("DISPLAY", ":97");
  std::string message;
  EXPECT_EQ(chosen(&message), "file");
  // Without a bus, falling back to the file store prints nothing.
  EXPECT_EQ(message, "") << "no Secret Service is expected without a bus";

  expectNotRunning(base::SecretServiceKeyStore::connect(), "no session bus is running");
}

TEST_F(KeyStoreSelection, DeadBusAddressMeansTheFileStore) {
  klt::TempDir runtime;
  klt::ScopedEnv unforced("KLMOBILE_KEYSTORE", nullptr);
  // The address names a socket that does not exist in the temporary folder, so connecting fails.
  klt::ScopedEnv deadBus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + runtime.file("no-such-socket")).c_str());
  EXPECT_EQ(chosen(), "file");
  auto store = base::SecretServiceKeyStore::connect();
  ASSERT_FALSE(store);
  // A bus that cannot be reached is reported as NotRunning, the same code as no bus at all.
  EXPECT_EQ(store.error().code<base::SecretServiceUnavailable>(), base::SecretServiceUnavailable::NotRunning);
  EXPECT_NE(store.error().message().find("session bus"), std::string::npos) << store.error().message();
}

// A socket that accepts connections but never speaks: the probe gives up instead of hanging.
TEST_F(KeyStoreSelection, SilentBusMeansTheFileStoreAfterAShortWait) {
  klt::TempDir runtime;
  const std::string socketPath = runtime.file("silent-bus");
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  struct CloseListener {
    int fd;
    // The destructor also closes the socket when an ASSERT returns early.
    ~CloseListener() { ::close(fd); }
  } closeListener{listener};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // This check ensures the copy fits with room for the terminating zero, which the zeroed address
  // already holds.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // accept is never called, so the kernel completes connections but no reply ever comes.
  ASSERT_EQ(::listen(listener, 4), 0);

  klt::ScopedEnv unforced("KLMOBILE_KEYSTORE", nullptr);
  klt::ScopedEnv silentBus("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socketPath).c_str());
  // connect is asked first so its reason can be checked directly; both it and createDefault must
  // give up rather than block.
  expectNotRunning(base::SecretServiceKeyStore::connect(), "the session bus did not answer in time");
  EXPECT_EQ(chosen(), "file");
}

// A bus that could activate a Secret Service (the keyring package installs an activation file) but
// has none running: the file store is used and nothing gets activated.
TEST_F(KeyStoreSelection, BusWithoutRunningSecretServiceMeansTheFileStore) {
  // The probe uses the shell builtin command -v, so it runs through a shell and needs both tools
  // on PATH.
  if (klt::runCommand("command -v dbus-daemon >/dev/null && command -v dbus-send >/dev/null") != 0)
    GTEST_SKIP() << "dbus-daemon or dbus-send is not installed";
  klt::TempDir home;
  klt::ScopedEnv homeEnv("HOME", home.path().c_str());
  std::string out;
  // --fork makes the command return once the daemon runs; the daemon prints its address and then
  // its pid on stdout.
  ASSERT_EQ(klt::runCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", &out),
            0);
  std::istringstream lines(out);
  std::string address;
  pid_t pid = 0;
  // The address comes first, the pid second.
  lines >> address >> pid;
  ASSERT_FALSE(address.empty());
  ASSERT_GT(pid, 0);
  struct StopDaemon {
    pid_t pid;
    // The daemon is stopped when the test ends, even after an early ASSERT return.
    ~StopDaemon() { ::kill(pid, SIGTERM); }
  } stop{pid};

  klt::ScopedEnv unforced("KLMOBILE_KEYSTORE", nullptr);
  klt::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  std::string message;
  EXPECT_EQ(chosen(&message), "file");
  EXPECT_EQ(message, "");
  // The bus answers, but no process owns the Secret Service name.
  expectNotRunning(base::SecretServiceKeyStore::connect(), "no Secret Service is running on the session bus");

  std::string reply;
  // Asks the bus whether any process now owns org.freedesktop.secrets; probing must not have
  // started one through activation.
  ASSERT_EQ(klt::runCommand("dbus-send --bus='" + address +
                                "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets",
                            &reply),
            0);
  EXPECT_NE(reply.find("boolean false"), std::string::npos) << "the Secret Service was activated: " << reply;
}

TEST_F(KeyStoreSelection, RunningSecretServiceIsPreferred) {
  // Checked first so that the test skips, or fails under the test keyring, when no Secret Service
  // is reachable.
  if (auto store = base::SecretServiceKeyStore::connect(); !store) {
    const std::string& whyNot = store.error().message();
    if (secretServiceExpected()) FAIL() << "the test keyring is unusable: " << whyNot;
    GTEST_SKIP() << "no usable Secret Service here (" << whyNot << ")";
  }
  klt::ScopedEnv unforced("KLMOBILE_KEYSTORE", nullptr);
  std::string message;
  // A running Secret Service wins over the file store, and choosing it prints nothing.
  EXPECT_EQ(chosen(&message), "secret-service");
  EXPECT_EQ(message, "");
}

}  // namespace
