// klmobile-devserver on a port that is taken: it says so in one line and exits with 1 instead of
// sharing the port with the server already there.

#include <gtest/gtest.h>

#include <string>

#include "tests/integration/DevServer.h"
#include "tests/support/ListeningProcess.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(DevServerPort, APortAnotherServerListensOnIsRefused) {
  klt::TempDir dir;
  klt::DevServer first(dir.file("first"));
  const std::string port = std::to_string(first.port());
  const std::string errors = dir.file("second-stderr.txt");
  // The second server gets a data folder of its own: only the port is shared. Should it start after
  // all, timeout ends it (status 124) so that the test fails instead of waiting.
  const std::string command = "timeout 30 '" + klt::binaryDir() +
                              "/tools/devserver/klmobile-devserver' --host 127.0.0.1 --port " + port +
                              " --data '" + dir.file("second") + "' 2>'" + errors + "'";
  std::string out;
  int status = klt::runCommand(command, &out);
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
  std::string said = klt::readTextFile(errors);
  EXPECT_EQ(said,
            "klmobile-devserver: cannot listen on 127.0.0.1:" + port + ": another program listens on it.\n");
}

TEST(DevServerPort, APortAnIdleSocketHoldsIsRefused) {
  klt::TempDir dir;
  klt::IdlePort held(true);
  const std::string errors = dir.file("stderr.txt");
  const std::string command =
      "timeout 30 '" + klt::binaryDir() + "/tools/devserver/klmobile-devserver' --host 127.0.0.1 --port " +
      std::to_string(held.port()) + " --data '" + dir.file("data") + "' 2>'" + errors + "'";
  std::string out;
  EXPECT_EQ(klt::runCommand(command, &out), 1) << out;
  EXPECT_NE(klt::readTextFile(errors).find("another program listens on it"), std::string::npos);
}

}  // namespace
