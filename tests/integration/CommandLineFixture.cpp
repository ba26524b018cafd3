#include "tests/integration/CommandLineFixture.h"

#include <sstream>

#include "Platform/base/Files.h"

namespace klt {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

CommandRun CommandLineFixture::klmobile(const std::string& arguments, const std::string& input,
                                        const std::string& environment) {
  const std::string inputFile = dir_.file("stdin");
  const std::string errorFile = dir_.file("stderr");
  EXPECT_TRUE(base::files::writeAtomically(inputFile, input));
  const std::string home = dir_.path();
  const std::string command = "env -u KLMOBILE_PASSWORD XDG_CONFIG_HOME='" + home +
                              "/config' XDG_DATA_HOME='" + home + "/data' XDG_CACHE_HOME='" + home +
                              "/cache' KLMOBILE_KEYSTORE=file KLMOBILE_CA_BUNDLE='" + server_.caFile() +
                              "' NO_PROXY=127.0.0.1 " + environment + " '" + KLMOBILE_CLI + "' " + arguments +
                              " <'" + inputFile + "' 2>'" + errorFile + "'";
  CommandRun run;
  run.status = runCommand(command, &run.out);
  run.err = readTextFile(errorFile);
  return run;
}

void CommandLineFixture::signIn() {
  const CommandRun signin =
      klmobile("signin --server " + server_.address() + " --user demo@example.com", "demo1234\n");
  ASSERT_EQ(signin.status, 0) << signin.err;
}

}  // namespace klt
