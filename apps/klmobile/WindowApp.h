#pragma once

#include <chrono>

namespace klmobile {

// Opens the app in a window and runs until it is closed; exit status 2 when there is no display.
int runWindow(int argc, char** argv, std::chrono::steady_clock::time_point start);

}  // namespace klmobile
