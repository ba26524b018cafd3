#pragma once

#include <string>
#include <vector>

namespace devserver::schema {

// The schema as a list of steps; step i (from 0) brings user_version i to i + 1. New tables and
// columns are added as new steps at the end; a step is never changed once released.
const std::vector<std::string>& steps();

}  // namespace devserver::schema
