/*
 * Builds an indented XML document as a string. The constructor writes the declaration, open pushes
 * an element name on a stack, leaf and empty write complete elements, close pops one, and finish
 * closes the rest and moves the text out. Text and attribute values go through escape, which turns
 * invalid UTF-8 and characters XML 1.0 forbids into U+FFFD; element and attribute names are
 * written as given.
 */
#include "tools/devserver/XmlWriter.h"

#include <cstdint>

namespace devserver {

namespace {

// U+FFFD, the Unicode replacement character, encoded in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence starting at text[i] and its code point, or 0 when it is not valid UTF-8.
size_t decodeUtf8(std::string_view text, size_t i, uint32_t& codePoint) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, codePoint = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, codePoint = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, codePoint = lead & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte or a byte of 0xF8 or above cannot start a sequence.
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

bool allowedInXml(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

XmlWriter::XmlWriter() : out_("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") {}

std::string XmlWriter::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    size_t length = decodeUtf8(text, i, c);
    if (length == 0 || !allowedInXml(c)) {
      out += kReplacement;
      // A malformed byte is skipped on its own, so "a\xFFb" becomes "a", U+FFFD, "b". A
      // well-formed but forbidden character such as 0x01 is skipped over its full length.
      i += length == 0 ? 1 : length;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\r':
        out += "&#13;";
        break;  // kept: a parser would turn a literal CR into LF
      default:
        out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// Two spaces per open element: a leaf directly inside results is indented by 2.
void XmlWriter::indent() { out_.append(open_.size() * 2, ' '); }

void XmlWriter::startTag(std::string_view name, const XmlAttributes& attributes) {
  indent();
  out_ += '<';
  out_ += name;
  for (const auto& [key, value] : attributes) {
    out_ += ' ';
    out_ += key;
    out_ += "=\"";
    out_ += escape(value);
    out_ += '"';
  }
}

XmlWriter& XmlWriter::open(std::string_view name, const XmlAttributes& attributes) {
  startTag(name, attributes);
  out_ += ">\n";
  open_.emplace_back(name);
  return *this;
}

XmlWriter& XmlWriter::leaf(std::string_view name, std::string_view text, const XmlAttributes& attributes) {
  startTag(name, attributes);
  out_ += '>';
  out_ += escape(text);
  out_ += "</";
  out_ += name;
  out_ += ">\n";
  return *this;
}

XmlWriter& XmlWriter::empty(std::string_view name, const XmlAttributes& attributes) {
  startTag(name, attributes);
  out_ += "/>\n";
  return *this;
}

XmlWriter& XmlWriter::close() {
  // A close with nothing open does nothing.
  if (open_.empty()) return *this;
  std::string name = std::move(open_.back());
  open_.pop_back();
  indent();
  out_ += "</" + name + ">\n";
  return *this;
}

std::string XmlWriter::finish() {
  while (!open_.empty()) close();
  // Moves the text out instead of copying it, which leaves the writer's own text in a moved-from
  // state.
  return std::move(out_);
}

}  // namespace devserver
