#include "Platform/base/Value.h"

#include <strings.h>

#include <charconv>
#include <cmath>

namespace base {

namespace {
// Numbers in text are read and written without the C library's locale (a window application runs
// with the user's, where the decimal separator may be a comma).
std::optional<double> parseNumber(const std::string& s) {
  const char* begin = s.c_str();
  const char* last = begin + s.size();
  while (begin < last && (*begin == ' ' || *begin == '\t' || *begin == '\n')) ++begin;
  if (begin < last && *begin == '+') ++begin;
  double d = 0;
  auto [end, ec] = std::from_chars(begin, last, d);
  if (ec != std::errc() || end == begin) return std::nullopt;
  while (end < last && (*end == ' ' || *end == '\t')) ++end;
  if (end != last) return std::nullopt;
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
    // The shortest "%g" form that reads back to the same double.
    char buf[40];
    for (int precision = 1; precision <= 17; ++precision) {
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *d, std::chars_format::general, precision);
      double back = 0;
      std::from_chars(buf, end, back);
      if (precision == 17 || back == *d || std::isnan(*d)) return std::string(buf, end);
    }
    return std::nullopt;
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
