#pragma once

// signin, signup, signout and account: the sign-in and sign-up screens and the account's details,
// from the command line.

#include <string>
#include <vector>

#include "Platform/base/ArgsParser.h"

namespace klmobile {

int runSignin(base::ArgsParser& parser, const std::vector<std::string>& args);
int runSignup(base::ArgsParser& parser, const std::vector<std::string>& args);
int runSignout(base::ArgsParser& parser, const std::vector<std::string>& args);
int runAccount(base::ArgsParser& parser, const std::vector<std::string>& args);

}  // namespace klmobile
