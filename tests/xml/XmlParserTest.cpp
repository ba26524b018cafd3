#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/xml/XmlParser.h"
#include "tests/support/TestSupport.h"

namespace {

// Writes every event as one line, so a whole parse can be compared at once.
class Recorder : public xml::Handler {
 public:
  void startElement(std::string_view name, std::span<const xml::Attribute> attributes) override {
    flushText();
    std::string line = "start " + std::string(name);
    for (const auto& a : attributes) line += " " + std::string(a.name) + "=" + std::string(a.value);
    events.push_back(line);
    depth++;
    maxDepth = std::max(maxDepth, depth);
  }
  void endElement(std::string_view name) override {
    flushText();
    events.push_back("end " + std::string(name));
    depth--;
  }
  void characters(std::string_view text) override { pendingText += text; }
  void cdata(std::string_view text) override {
    flushText();
    events.push_back("cdata " + std::string(text));
  }
  void flushText() {
    if (!pendingText.empty()) events.push_back("text " + pendingText);
    pendingText.clear();
  }
  std::string all() const {
    std::string joined;
    for (const auto& e : events) joined += e + "\n";
    return joined + pendingText;
  }

  std::vector<std::string> events;
  std::string pendingText;
  int depth = 0;
  int maxDepth = 0;
};

std::string nested(int depth) {
  std::string doc;
  for (int i = 0; i < depth; ++i) doc += "<a>";
  for (int i = 0; i < depth; ++i) doc += "</a>";
  return doc;
}

TEST(XmlParser, ReportsElementsAttributesInDocumentOrderAndResolvedText) {
  Recorder r;
  auto error = xml::parse(
      "<?xml version=\"1.0\"?>\n"
      "<m:results z=\"1\" a=\"x &amp; y\" xmlns:m=\"urn:m\"><m:t>A&lt;B&#x43;</m:t><e/>"
      "<c><![CDATA[<raw> & ]]></c></m:results>",
      r);
  ASSERT_FALSE(error) << error->message;
  r.flushText();
  std::vector<std::string> expected = {
      "start m:results z=1 a=x & y xmlns:m=urn:m",  // no namespace processing: names as written
      "start m:t",
      "text A<BC",
      "end m:t",
      "start e",
      "end e",
      "start c",
      "cdata <raw> & ",
      "end c",
      "end m:results"};
  EXPECT_EQ(r.events, expected);
}

TEST(XmlParser, ReportsTheFirstErrorWithItsPosition) {
  struct Case {
    const char* document;
    uint64_t line;
    uint64_t column;
  };
  const Case cases[] = {
      {"", 1, 1},                           // no element at all
      {"<html><body></html>", 1, 15},       // mismatched tag
      {"<results>\n  <a>unclosed", 2, 14},  // breaks off
      {"<results/>trailing", 1, 11},        // junk after the document element
      {"<r>&undefined;</r>", 1, 4},         // undefined entity
      {"<r a=\"1\" a=\"2\"/>", 1, 10},      // duplicate attribute
      {"HTTP error page, not XML", 1, 1},
  };
  for (const auto& c : cases) {
    Recorder r;
    auto error = xml::parse(std::string_view(c.document), r);
    ASSERT_TRUE(error) << c.document;
    EXPECT_FALSE(error->message.empty());
    EXPECT_EQ(error->line, c.line) << c.document << ": " << error->message;
    EXPECT_EQ(error->column, c.column) << c.document << ": " << error->message;
  }
}

TEST(XmlParser, RefusesEntityAmplification) {
  std::string doc = "<!DOCTYPE lolz [<!ENTITY lol \"lollollollollollollollollollol\">";
  doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
  for (int i = 2; i <= 9; ++i) {
    std::string prev = "&lol" + std::to_string(i - 1) + ";";
    std::string ten;
    for (int k = 0; k < 10; ++k) ten += prev;
    doc += "<!ENTITY lol" + std::to_string(i) + " \"" + ten + "\">";
  }
  doc += "]><lolz>&lol9;</lolz>";
  Recorder r;
  auto error = xml::parse(doc, r);
  ASSERT_TRUE(error);
  EXPECT_NE(error->message.find("amplification"), std::string::npos) << error->message;
  EXPECT_LT(r.pendingText.size(), size_t{64} << 20);
}

TEST(XmlParser, NeverLoadsExternalEntities) {
  klt::TempDir dir;
  std::string secret = dir.file("secret.txt");
  std::ofstream(secret) << "TOP-SECRET";
  std::string dtd = dir.file("evil.dtd");
  std::ofstream(dtd) << "<!ENTITY leak \"TOP-SECRET\">";
  const std::string uri = "file://" + secret;
  const std::string documents[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + uri + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e PUBLIC \"-//x//y\" \"" + uri + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><r>&leak;</r>",
      "<!DOCTYPE r SYSTEM \"file://" + dtd + "\"><r>&leak;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + uri + "\">]><r a=\"&e;\"/>",
  };
  for (const auto& doc : documents) {
    Recorder r;
    auto error = xml::parse(doc, r);
    EXPECT_EQ(r.all().find("TOP-SECRET"), std::string::npos) << doc;
    (void)error;  // refusing the document and skipping the reference are both fine
  }
}

TEST(XmlParser, NestingBeyondTheLimitIsAnError) {
  xml::Limits limits;
  {
    Recorder r;
    EXPECT_FALSE(xml::parse(nested(limits.maxDepth), r, limits));
    EXPECT_EQ(r.maxDepth, limits.maxDepth);
  }
  for (int depth : {limits.maxDepth + 1, 200000}) {
    Recorder r;
    auto error = xml::parse(nested(depth), r, limits);
    ASSERT_TRUE(error) << depth;
    EXPECT_NE(error->message.find("nested"), std::string::npos) << error->message;
    EXPECT_EQ(error->column, static_cast<uint64_t>(limits.maxDepth) * 3 + 1);
    // Nothing beyond the limit reached the handler, and nothing after the error either.
    EXPECT_EQ(r.maxDepth, limits.maxDepth);
    EXPECT_EQ(r.events.back(), "start a");
  }
  xml::Limits tight;
  tight.maxDepth = 2;
  Recorder r;
  EXPECT_TRUE(xml::parse(std::string_view("<a><b><c/></b></a>"), r, tight));
}

TEST(XmlParser, AcceptsBytesInOtherDeclaredEncodings) {
  Recorder r;
  const uint8_t latin1[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xE9</t>";
  ASSERT_FALSE(xml::parse(std::span(latin1, sizeof latin1 - 1), r));
  EXPECT_EQ(r.events.at(1), "text caf\xC3\xA9");  // handed on as UTF-8
}

}  // namespace
