#include "Platform/base/Value.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace base {

namespace {
std::optional<double> parseNumber(const std::string& s) {
  if (s.empty()) return std::nullopt;
  const char* begin = s.c_str();
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(begin, &end);
  if (end == begin || errno == ERANGE) return std::nullopt;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return std::nullopt;
  return d;
}
}  // namespace

std::optional<double> Value::toDouble() const {
  if (auto* d = real()) return *d;
  if (auto* i = integer()) return static_cast<double>(*i);
  if (auto* b = boolean()) return *b ? 1.0 : 0.0;
  if (auto* s = string()) return parseNumber(*s);
  return std::nullopt;
}

std::optional<int64_t> Value::toInteger() const {
  if (auto* i = integer()) return *i;
  if (auto* b = boolean()) return *b ? 1 : 0;
  auto d = toDouble();
  if (!d || !std::isfinite(*d) || *d >= 9.2233720368547758e18 || *d < -9.2233720368547758e18)
    return std::nullopt;
  return static_cast<int64_t>(*d);
}

std::optional<bool> Value::toBool() const {
  if (auto* b = boolean()) return *b;
  if (auto* s = string()) {
    if (strcasecmp(s->c_str(), "yes") == 0 || strcasecmp(s->c_str(), "true") == 0) return true;
    if (strcasecmp(s->c_str(), "no") == 0 || strcasecmp(s->c_str(), "false") == 0) return false;
  }
  auto d = toDouble();
  if (!d) return std::nullopt;
  return *d != 0;
}

std::optional<std::string> Value::toString() const {
  if (auto* s = string()) return *s;
  if (auto* i = integer()) return std::to_string(*i);
  if (auto* d = real()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", *d);
    // Shortest form that reads back to the same double.
    for (int precision = 1; precision <= 17; ++precision) {
      std::snprintf(buf, sizeof buf, "%.*g", precision, *d);
      if (std::strtod(buf, nullptr) == *d) break;
    }
    return std::string(buf);
  }
  return std::nullopt;
}

const Value* Value::find(const std::string& key) const {
  auto* dict = dictionary();
  if (!dict) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

bool Value::operator==(const Value& other) const { return v_ == other.v_; }

}  // namespace base
