/*
 * Checks the path queries of KLDocumentPaths on trees from KLDocument::build. objectAtPath walks
 * slash-separated element steps from a root node and may end in one '#' attribute step or one '@'
 * entry step. The typed readers convert the string such a walk finds. Results are compared through
 * klt::describe, whose forms tell a node, a list, an attribute map, a string and an empty handle
 * apart. A failed walk gives an empty handle, zero, false or nullopt.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Classes/service/KLDocumentPaths.h"
#include "tests/service/ServiceTestSupport.h"

namespace {

using namespace KLDocumentPaths;
using klt::describe;

// Seconds between the Unix epoch and the zero of base::Date as this test uses it. Expected dates
// are Unix seconds minus this, so an unreadable date reads as Unix time 0.
constexpr double kReferenceDateUnixSeconds = 978307200;

// EXPECT_FALSE lets the test go on after a build error, so a bad fixture also shows up as wrong
// answers below.
KLDocument parse(std::string_view xml) {
  auto result = KLDocument::build(xml);
  EXPECT_FALSE(result.error);
  return std::move(result.document);
}

const char* kAlbumList =
    "<results status=\"ok\">\n"
    "  <albums page_number=\"2\" page_size=\"20\" total_count=\"42\">\n"
    "    <album id=\"a1\" href=\"/v1.0/albums/a1.xml\">\n"
    "      <title>Holidays</title>\n"
    "      <assets total_count=\"7\"/>\n"
    "    </album>\n"
    "    <album id=\"a2\" href=\"/v1.0/albums/a2.xml\"><title>  Snow  </title></album>\n"
    "  </albums>\n"
    "  <ticket><account_id>\n 1234 \n</account_id></ticket>\n"
    "</results>";

// describe shows '<name>' for a node, brackets for a list, braces for attributes, quotes for a
// string and 'nothing' for an empty handle. A repeated element name matches only its first
// element.
TEST(DocumentPaths, ResolvesEveryStepForm) {
  KLDocument document = parse(kAlbumList);
  KLDocumentObject tree = document.root();
  struct Case {
    const char* path;
    const char* expected;
  };
  const Case cases[] = {
      {"results", "<results>"},
      {"results#status", "'ok'"},
      {"results/albums#page_number", "'2'"},
      {"results/albums/@children", "[<album>,<album>]"},
      {"results/albums/album#href", "'/v1.0/albums/a1.xml'"},  // the first of the repeated elements
      {"results/albums/album/title/@contents", "'Holidays'"},
      {"results/albums/album/assets#total_count", "'7'"},
      {"results/ticket/account_id/@contents", "'\n 1234 \n'"},
      {"results/albums/@attributes", "{page_number='2',page_size='20',total_count='42'}"},
      {"results/albums/@elementName", "'albums'"},
      {"results/albums/@contents", "'\n  '"},
      {"results/@contents", "nothing"},  // the root node never has contents
      // Missing nodes, names and attributes.
      {"albums#page_number", "nothing"},  // the first step must name the root
      {"Results", "nothing"},
      {"results/album", "nothing"},
      {"results/photos/@children", "nothing"},
      {"results#missing", "nothing"},
      {"results/albums/@missing", "nothing"},
      {"results/albums/album/assets#page", "nothing"},
      // Nothing may follow an attribute or entry step.
      {"results#status/x", "nothing"},
      {"results/albums/@children/album", "nothing"},
      {"results/albums/@attributes#page_number", "nothing"},
      // Leading, trailing and doubled delimiters.
      {"/results", "nothing"},
      {"#status", "nothing"},
      {"", "nothing"},
      {"results/", "nothing"},
      {"results#", "nothing"},
      {"results//albums", "<results>"},  // a run of delimiters leaves the value as it is
      {"results/#status", "<results>"},
      {"results/albums//#x/album#id", "'a1'"},
  };
  // The path is streamed into each failure message. An empty handle used as root finds nothing,
  // even for a path naming the fixture's root.
  for (const auto& c : cases) EXPECT_EQ(describe(objectAtPath(c.path, tree)), c.expected) << c.path;
  EXPECT_FALSE(objectAtPath("results", KLDocumentObject()));
}

// From a node taken out of a @children list, the first step must name that node itself. The walk
// cannot reach above it, so a path starting at results fails.
TEST(DocumentPaths, ANodeFromAChildListServesAsRoot) {
  KLDocument document = parse(kAlbumList);
  KLDocumentObject list = objectAtPath("results/albums/@children", document.root());
  ASSERT_EQ(list.size(), 2u);
  std::vector<KLDocumentObject> albums(list.begin(), list.end());
  EXPECT_EQ(describe(objectAtPath("album#id", albums[1])), "'a2'");
  EXPECT_EQ(stringAtPath("album/title/@contents", albums[1]), "Snow");
  EXPECT_EQ(intAtPath("album/assets#total_count", albums[0]), 7);
  EXPECT_FALSE(objectAtPath("results/albums/album#id", albums[0]));
  EXPECT_EQ(objectAtPath("album", albums[1]), albums[1]);
  EXPECT_EQ(objectAtPath("results/albums/album", document.root()), albums[0]);
}

// Only a node can be a root; an empty list of children is still a list that was found.
TEST(DocumentPaths, RootsThatAreNotNodesAndEmptyLists) {
  // Each found value exists but is not a node, so any walk from it, even the empty path, gives
  // nothing.
  KLDocument document = parse("<r k=\"v\"><a/><b>1</b><b>2</b></r>");
  KLDocumentObject root = document.root();
  for (const char* path : {"r/@children", "r/@attributes", "r#k", "r/@elementName"}) {
    KLDocumentObject found = objectAtPath(path, root);
    ASSERT_TRUE(found) << path;
    EXPECT_FALSE(objectAtPath("r", found)) << path;
    EXPECT_FALSE(objectAtPath("", found)) << path;
  }
  // a has no child elements, yet @children gives an empty node list, described as [] rather than
  // nothing.
  KLDocumentObject empty = objectAtPath("r/a/@children", root);
  EXPECT_TRUE(empty.isNodeList());
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(describe(empty), "[]");
  KLDocumentObject children = objectAtPath("r/@children", root);
  // r's children are a, b, b, so the list's second entry is the first b, the one objectAtPath
  // picks.
  EXPECT_EQ(objectAtPath("r/b", root), *std::next(children.begin()));  // the first b of two
  EXPECT_EQ(stringAtPath("r/b/@contents", root), "1");
}

// intAtPath skips the code's leading space and reads 1017. A root with another name makes every
// results path fail.
TEST(DocumentPaths, ErrorEnvelope) {
  KLDocument document = parse(
      "<results status=\"fail\"><code> 1017 </code><description>Account not "
      "verified</description></results>");
  KLDocumentObject tree = document.root();
  EXPECT_EQ(describe(objectAtPath("results/code/@contents", tree)), "' 1017 '");
  EXPECT_EQ(stringAtPath("results/code/@contents", tree), "1017");
  EXPECT_EQ(intAtPath("results/code/@contents", tree), 1017);
  EXPECT_FALSE(objectAtPath("results/albums/@children", tree));
  KLDocument other = parse("<error status=\"ok\"/>");
  EXPECT_FALSE(objectAtPath("results#status", other.root()));
}

// One leaf under a root, read with every typed query.
struct Leaf {
  // Escapes &, < and carriage return, which XML line-end handling would turn into a newline, so
  // the leaf's contents are exactly the text given.
  explicit Leaf(std::string_view text) : document(parse("<r><v>" + escaped(text) + "</v></r>")) {}
  static std::string escaped(std::string_view text) {
    std::string xml;
    for (char c : text)
      xml += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '\r' ? "&#13;" : std::string(1, c);
    return xml;
  }
  KLDocument document;
  // Members initialise in declaration order, so document is built before root() is called on it.
  const KLDocumentObject tree = document.root();
};

// The cases show how integers are read: leading whitespace, one sign, then decimal digits up to
// the first other character, so '3.9' gives 3 and '0x10' gives 0. A sign not followed by a digit
// gives 0, and out-of-range values clamp to INT32_MAX or INT32_MIN.
TEST(DocumentPaths, IntegerReading) {
  const std::pair<const char*, int32_t> cases[] = {
      {"42", 42},
      {"  -17 apples", -17},
      {"+5", 5},
      {"\n\t 8", 8},
      {"3.9", 3},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"0x10", 0},
      {"2147483647", 2147483647},
      {"99999999999", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-99999999999999999999", INT32_MIN},
  };
  for (const auto& [text, expected] : cases) {
    Leaf leaf(text);
    EXPECT_EQ(intAtPath("r/v/@contents", leaf.tree), expected) << "'" << text << "'";
  }
  Leaf leaf("1");
  // A missing leaf and a path ending on a node both read as 0, like text with no digits.
  EXPECT_EQ(intAtPath("r/w/@contents", leaf.tree), 0);  // missing
  EXPECT_EQ(intAtPath("r/v", leaf.tree), 0);            // a node, not a string
  EXPECT_EQ(intAtPath("r/v/@contents", KLDocumentObject()), 0);
}

TEST(DocumentPaths, StringAndBooleanReading) {
  // Trimming strips ASCII whitespace and the Unicode spaces of the second case from both ends, but
  // keeps multi-byte characters whole. A walk that finds no string gives nullopt, not an empty
  // string.
  const std::pair<const char*, const char*> trims[] = {
      {"  1017 \n", "1017"},
      {"\xC2\xA0x y\xE2\x80\x83\xE2\x80\xA8", "x y"},  // no-break space, em space, line separator
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},      // letters that end in a continuation byte
      {"x\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80"},
      {"\t\r\n", ""},
      {"", ""},
  };
  for (const auto& [text, expected] : trims) {
    Leaf leaf(text);
    EXPECT_EQ(stringAtPath("r/v/@contents", leaf.tree), expected) << "'" << text << "'";
  }
  Leaf leaf("x");
  EXPECT_EQ(stringAtPath("r/w/@contents", leaf.tree), std::nullopt);
  EXPECT_EQ(stringAtPath("r/@children", leaf.tree), std::nullopt);

  // Only the exact text 'true' reads as true: there is no trimming, no other case and no other
  // spelling.
  const std::pair<const char*, bool> booleans[] = {{"true", true},   {"True", false}, {"1", false},
                                                   {" true", false}, {"yes", false},  {"", false}};
  for (const auto& [text, expected] : booleans) {
    Leaf leaf(text);
    EXPECT_EQ(boolAtPath("r/v/@contents", leaf.tree), expected) << "'" << text << "'";
  }
  EXPECT_FALSE(boolAtPath("r/w/@contents", leaf.tree));
}

TEST(DocumentPaths, DateReading) {
  auto unix = [](double seconds) { return base::Date{seconds - kReferenceDateUnixSeconds}; };
  // Each case gives the text read as Unix seconds by dateAtPath and as Unix milliseconds by
  // offsetDateAtPath. Overflow, infinity and text with no number give Unix 0, and a dangling
  // exponent is dropped, so '12e' reads as 12.
  const std::tuple<const char*, base::Date, base::Date> cases[] = {
      {"1000000000", unix(1e9), unix(1e6)},
      {" 1.5e3 s", unix(1500), unix(1500 / 1000.0)},
      {"-2.25", unix(-2.25), unix(-2.25 / 1000.0)},
      {"1e999", unix(0), unix(0)},
      {"inf", unix(0), unix(0)},
      {"abc", unix(0), unix(0)},
      {"12e", unix(12), unix(12 / 1000.0)},
  };
  for (const auto& [text, seconds, milliseconds] : cases) {
    Leaf leaf(text);
    EXPECT_EQ(dateAtPath("r/v/@contents", leaf.tree), seconds) << text;
    EXPECT_EQ(offsetDateAtPath("r/v/@contents", leaf.tree), milliseconds) << text;
  }
  Leaf leaf("5");
  EXPECT_EQ(dateAtPath("r/w/@contents", leaf.tree), unix(0));
  EXPECT_EQ(offsetDateAtPath("r/w/@contents", leaf.tree), unix(0));
}

}  // namespace
