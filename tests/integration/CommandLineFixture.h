#pragma once
// The built klmobile run against the local service, with a user of its own (XDG folders and a file
// key store in a temporary folder).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/DevServer.h"
#include "tests/support/TestSupport.h"

namespace klt {

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The lines of a command's output, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

class CommandLineFixture : public ::testing::Test {
 protected:
  // The service started with the extra arguments (fault injection).
  explicit CommandLineFixture(const std::vector<std::string>& serverArguments = {})
      : server_(dir_.file("server-data"), serverArguments) {}

  // Runs klmobile with arguments (shell words), stdin fed from input and extra NAME=VALUE words in
  // its environment; output and errors collected apart.
  CommandRun klmobile(const std::string& arguments, const std::string& input = "",
                      const std::string& environment = "");
  // Signs in to the demo account of the service.
  void signIn();

  TempDir dir_;
  DevServer server_;
};

}  // namespace klt
