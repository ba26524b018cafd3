#pragma once

// A property-list value: what the preferences, the key-store file, the cache files and the upload
// records hold. Dictionaries keep their keys sorted; arrays keep their order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace base {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<uint8_t>;

// A point in time as seconds since the reference date, 2001-01-01 00:00:00 UTC.
struct Date {
  double secondsSinceReferenceDate = 0;
  bool operator==(const Date&) const = default;
};

class Value {
 public:
  enum class Type { Null, Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(bool b) : v_(b) {}
  Value(int i) : v_(int64_t{i}) {}
  Value(int64_t i) : v_(i) {}
  Value(uint64_t i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(double{f}) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(base::Data d) : v_(std::move(d)) {}
  Value(base::Date d) : v_(d) {}
  Value(base::Array a) : v_(std::move(a)) {}
  Value(base::Dictionary d) : v_(std::move(d)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }

  // Exact access: a pointer to the held value when it has that type, else nullptr.
  const bool* boolean() const { return std::get_if<bool>(&v_); }
  const int64_t* integer() const { return std::get_if<int64_t>(&v_); }
  const double* real() const { return std::get_if<double>(&v_); }
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const base::Data* data() const { return std::get_if<base::Data>(&v_); }
  const base::Date* date() const { return std::get_if<base::Date>(&v_); }
  const base::Array* array() const { return std::get_if<base::Array>(&v_); }
  const base::Dictionary* dictionary() const { return std::get_if<base::Dictionary>(&v_); }
  base::Array* array() { return std::get_if<base::Array>(&v_); }
  base::Dictionary* dictionary() { return std::get_if<base::Dictionary>(&v_); }

  // Reading with the preferences store's conversions: numbers, booleans and numeric strings
  // convert into each other ("YES"/"true" read as true); anything else is nullopt.
  std::optional<double> toDouble() const;
  std::optional<int64_t> toInteger() const;
  std::optional<bool> toBool() const;
  // Strings as they are, numbers in their shortest decimal form; anything else is nullopt.
  std::optional<std::string> toString() const;

  // The value under key of a dictionary, or nullptr (also when this is not a dictionary).
  const Value* find(const std::string& key) const;

  bool operator==(const Value& other) const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, base::Data, base::Date, base::Array,
               base::Dictionary>
      v_;
};

}  // namespace base
