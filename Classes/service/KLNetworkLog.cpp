#include "Classes/service/KLNetworkLog.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace KLNetworkLog {

namespace {

std::mutex gMutex;
Sink gSink;

bool isNameEnd(char c) { return c == '>' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/'; }

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char lead = static_cast<unsigned char>(s[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || i + length > s.size()) return false;
    char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

void write(const std::string& message) {
  std::lock_guard lock(gMutex);
  if (gSink) {
    gSink(message);
    return;
  }
  std::fprintf(stderr, "klmobile[%d] %s\n", static_cast<int>(::getpid()), message.c_str());
}

Sink setSink(Sink sink) {
  std::lock_guard lock(gMutex);
  Sink previous = std::move(gSink);
  gSink = std::move(sink);
  return previous;
}

std::string maskElements(std::string_view text, std::initializer_list<std::string_view> names) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('<', i);
    if (open == std::string_view::npos) break;
    bool masked = false;
    for (std::string_view name : names) {
      size_t nameEnd = open + 1 + name.size();
      if (nameEnd >= text.size() || text.compare(open + 1, name.size(), name) != 0 ||
          !isNameEnd(text[nameEnd]))
        continue;
      size_t tagEnd = text.find('>', nameEnd);
      if (tagEnd == std::string_view::npos || text[tagEnd - 1] == '/')
        break;  // unterminated or empty element
      std::string closing = "</" + std::string(name);
      size_t close = text.find(closing, tagEnd + 1);
      // An element that never closes is masked to the end: its text may be the secret.
      size_t contentEnd = close == std::string_view::npos ? text.size() : close;
      out.append(text.substr(i, tagEnd + 1 - i));
      out.append(kMask);
      i = contentEnd;
      masked = true;
      break;
    }
    if (!masked) {
      out.append(text.substr(i, open + 1 - i));
      i = open + 1;
    }
  }
  out.append(text.substr(i));
  return out;
}

std::string textOrNull(std::string_view bytes) {
  if (!validUtf8(bytes)) return "(null)";
  return std::string(bytes);
}

}  // namespace KLNetworkLog
