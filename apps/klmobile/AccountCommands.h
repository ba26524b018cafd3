#pragma once

// signin, signup, signout and account: the sign-in and sign-up screens and the account's details,
// from the command line.

#include <string>
#include <vector>

namespace klmobile {

int runSignin(const std::vector<std::string>& args);
int runSignup(const std::vector<std::string>& args);
int runSignout(const std::vector<std::string>& args);
int runAccount(const std::vector<std::string>& args);

}  // namespace klmobile
