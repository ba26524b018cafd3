#include "Platform/base/StringsFile.h"

#include <cctype>

namespace base {

namespace {

void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;  // byte-order mark
  }

  std::optional<std::map<std::string, std::string>> parse(StringsParseError* error) {
    std::map<std::string, std::string> table;
    for (;;) {
      if (!skipBlanks()) return fail(error);
      if (i_ == s_.size()) return table;
      std::string key, value;
      if (!quoted(key)) return fail(error);
      if (!skipBlanks()) return fail(error);
      if (peek() == ';') {  // "key"; means the key maps to itself
        ++i_;
        table[key] = key;
        continue;
      }
      if (peek() != '=') return fail(error, "expected '='");
      ++i_;
      if (!skipBlanks() || !quoted(value) || !skipBlanks()) return fail(error);
      if (peek() != ';') return fail(error, "expected ';'");
      ++i_;
      table[std::move(key)] = std::move(value);
    }
  }

 private:
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }

  std::nullopt_t fail(StringsParseError* error, const char* message = nullptr) {
    if (error) {
      error->line = 1;
      for (size_t k = 0; k < i_ && k < s_.size(); ++k)
        if (s_[k] == '\n') ++error->line;
      error->message = message ? message : message_;
    }
    return std::nullopt;
  }

  // Skips white space and comments; false on an unterminated comment.
  bool skipBlanks() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        size_t end = s_.find("*/", i_ + 2);
        if (end == std::string_view::npos) {
          message_ = "unterminated comment";
          return false;
        }
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  std::optional<uint32_t> hex4() {
    if (i_ + 4 > s_.size()) return std::nullopt;
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_ + k];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
      v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    i_ += 4;
    return v;
  }

  bool quoted(std::string& out) {
    if (peek() != '"') {
      message_ = "expected a quoted string";
      return false;
    }
    ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) break;
      char e = s_[i_++];
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '0':
          out += '\0';
          break;
        case 'u':
        case 'U': {
          auto unit = hex4();
          if (!unit) {
            message_ = "bad \\u escape";
            return false;
          }
          uint32_t cp = *unit;
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            size_t save = i_;
            i_ += 2;
            auto low = hex4();
            if (low && *low >= 0xDC00 && *low < 0xE000)
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            else
              i_ = save;
          }
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
          appendUTF8(out, cp);
          break;
        }
        default:
          out += e;
          break;  // \" \\ \' and anything else: the character itself
      }
    }
    message_ = "unterminated string";
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
  std::string message_ = "syntax error";
};

}  // namespace

std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view text,
                                                                   StringsParseError* error) {
  return Parser(text).parse(error);
}

}  // namespace base
