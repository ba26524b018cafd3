#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLDocumentTree.h"
#include "tests/service/ServiceTestSupport.h"

namespace {

using namespace KLDocumentPaths;
using klt::describe;
using klt::node;

constexpr double kReferenceDateUnixSeconds = 978307200;

base::Value parse(std::string_view xml) {
  auto result = KLDocumentTree::build(xml);
  EXPECT_FALSE(result.error);
  return std::move(result.root);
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

TEST(DocumentPaths, ResolvesEveryStepForm) {
  base::Value tree = parse(kAlbumList);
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
  for (const auto& c : cases) EXPECT_EQ(describe(objectAtPath(c.path, &tree)), c.expected) << c.path;
  EXPECT_EQ(objectAtPath("results", nullptr), nullptr);
}

TEST(DocumentPaths, ANodeFromAChildListServesAsRoot) {
  base::Value tree = parse(kAlbumList);
  const base::Array& albums = *objectAtPath("results/albums/@children", &tree)->array();
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(describe(objectAtPath("album#id", &albums[1])), "'a2'");
  EXPECT_EQ(stringAtPath("album/title/@contents", &albums[1]), "Snow");
  EXPECT_EQ(intAtPath("album/assets#total_count", &albums[0]), 7);
  EXPECT_EQ(objectAtPath("results/albums/album#id", &albums[0]), nullptr);
}

// Trees are not only made by the builder: a dictionary with other keys around the node's own still
// resolves every step, whatever order its keys sort in.
TEST(DocumentPaths, NodesWithExtraKeysResolveLikeBuiltOnes) {
  auto withExtraKeys = [](base::Value value, std::initializer_list<const char*> extraKeys) {
    for (const char* key : extraKeys) value.dictionary()->emplace(key, std::string("extra"));
    return value;
  };
  for (auto extraKeys : {std::initializer_list<const char*>{"!first"},
                         {"@b"},
                         {"@d"},
                         {"~last"},
                         {"!first", "@b", "@d", "~last"}}) {
    base::Value leaf = withExtraKeys(node("v", {{"k", "1"}}, {}, " 7 "), extraKeys);
    base::Value tree = withExtraKeys(node("r", {{"a", "x"}}, {node("w"), leaf}), extraKeys);
    std::string keys;
    for (const char* key : extraKeys) keys += std::string(key) + " ";
    EXPECT_EQ(describe(objectAtPath("r#a", &tree)), "'x'") << keys;
    EXPECT_EQ(describe(objectAtPath("r/@children", &tree)), "[<w>,<v>]") << keys;
    EXPECT_EQ(describe(objectAtPath("r/v#k", &tree)), "'1'") << keys;
    EXPECT_EQ(describe(objectAtPath("r/v/@contents", &tree)), "' 7 '") << keys;
    EXPECT_EQ(describe(objectAtPath("r/v/@elementName", &tree)), "'v'") << keys;
    EXPECT_EQ(describe(objectAtPath("r/@contents", &tree)), "nothing") << keys;
    EXPECT_EQ(intAtPath("r/v/@contents", &tree), 7) << keys;
  }
  // Values of the wrong type under a node's keys resolve to nothing rather than being misread.
  base::Dictionary odd{{"@elementName", base::Value(int64_t{3})}, {"@children", std::string("x")}};
  base::Value oddNode(odd);
  EXPECT_EQ(objectAtPath("r", &oddNode), nullptr);
  base::Value holder = node("r", {}, {oddNode, node("b")});
  EXPECT_EQ(describe(objectAtPath("r/b", &holder)), "<b>");
  base::Value listOfNames = node("r", {}, {base::Value(base::Array{node("b")}), std::string("b"), node("b")});
  EXPECT_EQ(objectAtPath("r/b", &listOfNames), &listOfNames.find(KLDocumentTree::kChildren)->array()->at(2));
}

TEST(DocumentPaths, ErrorEnvelope) {
  base::Value tree = parse(
      "<results status=\"fail\"><code> 1017 </code><description>Account not "
      "verified</description></results>");
  EXPECT_EQ(describe(objectAtPath("results/code/@contents", &tree)), "' 1017 '");
  EXPECT_EQ(stringAtPath("results/code/@contents", &tree), "1017");
  EXPECT_EQ(intAtPath("results/code/@contents", &tree), 1017);
  EXPECT_EQ(objectAtPath("results/albums/@children", &tree), nullptr);
  base::Value other = parse("<error status=\"ok\"/>");
  EXPECT_EQ(objectAtPath("results#status", &other), nullptr);
}

// One leaf under a root, read with every typed query.
struct Leaf {
  explicit Leaf(const char* text) : tree(node("r", {}, {node("v", {}, {}, text)})) {}
  base::Value tree;
};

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
    EXPECT_EQ(intAtPath("r/v/@contents", &leaf.tree), expected) << "'" << text << "'";
  }
  Leaf leaf("1");
  EXPECT_EQ(intAtPath("r/w/@contents", &leaf.tree), 0);  // missing
  EXPECT_EQ(intAtPath("r/v", &leaf.tree), 0);            // a node, not a string
  EXPECT_EQ(intAtPath("r/v/@contents", nullptr), 0);
}

TEST(DocumentPaths, StringAndBooleanReading) {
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
    EXPECT_EQ(stringAtPath("r/v/@contents", &leaf.tree), expected) << "'" << text << "'";
  }
  Leaf leaf("x");
  EXPECT_EQ(stringAtPath("r/w/@contents", &leaf.tree), std::nullopt);
  EXPECT_EQ(stringAtPath("r/@children", &leaf.tree), std::nullopt);

  const std::pair<const char*, bool> booleans[] = {{"true", true},   {"True", false}, {"1", false},
                                                   {" true", false}, {"yes", false},  {"", false}};
  for (const auto& [text, expected] : booleans) {
    Leaf leaf(text);
    EXPECT_EQ(boolAtPath("r/v/@contents", &leaf.tree), expected) << "'" << text << "'";
  }
  EXPECT_FALSE(boolAtPath("r/w/@contents", &leaf.tree));
}

TEST(DocumentPaths, DateReading) {
  auto unix = [](double seconds) { return base::Date{seconds - kReferenceDateUnixSeconds}; };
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
    EXPECT_EQ(dateAtPath("r/v/@contents", &leaf.tree), seconds) << text;
    EXPECT_EQ(offsetDateAtPath("r/v/@contents", &leaf.tree), milliseconds) << text;
  }
  Leaf leaf("5");
  EXPECT_EQ(dateAtPath("r/w/@contents", &leaf.tree), unix(0));
  EXPECT_EQ(offsetDateAtPath("r/w/@contents", &leaf.tree), unix(0));
}

}  // namespace
