#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/service/KLDocument.h"
#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLXmlParser.h"
#include "tests/service/ServiceTestSupport.h"

namespace {

using klt::describe;
using klt::node;

// The document of xml in the dictionary shape.
base::Value shape(std::string_view xml) {
  auto result = KLDocument::build(xml);
  EXPECT_FALSE(result.error) << result.error->message;
  return result.document.toValue();
}

const base::Array& childrenOf(const base::Value& node) { return *node.find(KLDocument::kChildren)->array(); }

TEST(DocumentTree, ShapeOfAnAlbumListAnswer) {
  base::Value tree = shape(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<results status=\"ok\">\n"
      "  <albums page_number=\"1\" total_count=\"2\">\n"
      "    <album id=\"a1\" href=\"/v1.0/albums/a1.xml\"><title>Sea &amp; sun</title><type>0</type></album>\n"
      "    <album id=\"a2\"><title>  Snow\n</title><empty/></album>\n"
      "  </albums>\n"
      "</results>\n");
  base::Value expected = node(
      "results", {{"status", "ok"}},
      {node(
          "albums", {{"page_number", "1"}, {"total_count", "2"}},
          {node("album", {{"id", "a1"}, {"href", "/v1.0/albums/a1.xml"}},
                {node("title", {}, {}, "Sea & sun"), node("type", {}, {}, "0")}, ""),
           node("album", {{"id", "a2"}}, {node("title", {}, {}, "  Snow\n"), node("empty", {}, {}, "")}, "")},
          "\n  ")});  // the root node has no "@contents"
  EXPECT_EQ(tree, expected);
}

TEST(DocumentTree, ContentsOfAnElementWithChildrenIsTheTextAfterTheLastChild) {
  base::Value tree = shape(
      "<r><p>before<i>x</i>middle<b>y</b> after &lt;end&gt; </p><q>lead<![CDATA[ <raw> ]]>tail</q>"
      "<s> <t/>\n\t</s></r>");
  const base::Array& children = childrenOf(tree);
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(*children[0].find(KLDocument::kContents)->string(), " after <end> ");
  EXPECT_EQ(childrenOf(children[0]),
            (base::Array{node("i", {}, {}, "x"), node("b", {}, {}, "y")}));  // "before", "middle" dropped
  // CDATA text is kept as character data (an answer may wrap free text in a CDATA section).
  EXPECT_EQ(*children[1].find(KLDocument::kContents)->string(), "lead <raw> tail");
  EXPECT_EQ(*children[2].find(KLDocument::kContents)->string(), "\n\t");
}

TEST(DocumentTree, BrokenDocumentsReportAnErrorAndNoTreeReachesTheCaller) {
  // The builder keeps what it saw: the elements still open have no "@contents".
  std::string truncated =
      "<results status=\"ok\"><albums><album id=\"1\"><title>T</title></album><album id=\"2\"><title>Hal";
  auto partial = KLDocument::build(truncated);
  ASSERT_TRUE(partial.error);
  EXPECT_EQ(partial.document.toValue(),
            node("results", {{"status", "ok"}},
                 {node("albums", {},
                       {node("album", {{"id", "1"}}, {node("title", {}, {}, "T")}, ""),
                        node("album", {{"id", "2"}}, {node("title")})})}));
  // Its lists stay readable: the open elements end where the parse stopped.
  KLDocumentObject albums =
      KLDocumentPaths::objectAtPath("results/albums/@children", partial.document.root());
  ASSERT_EQ(albums.size(), 2u);
  std::vector<std::string> ids;
  for (KLDocumentObject album : albums) ids.push_back(std::string(*album.attribute("id").string()));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));

  // But the parser hands out no tree for it: a truncated listing whose root says status="ok" must not
  // read as a successful answer with fewer albums.
  const std::string failures[] = {
      truncated,
      "",
      "   \n",
      "<!DOCTYPE html><html><body><p>502 Bad Gateway<br></p></body></html>",
      "{\"status\": \"ok\"}",
      "<results status=\"ok\"/><results/>",
      std::string(100000, '<'),
      std::string("<r>\0</r>", 8),
  };
  for (const auto& bytes : failures) {
    auto data = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(KLXmlParser::parseXmlData(data), nullptr) << bytes.substr(0, 60);
  }
  EXPECT_TRUE(KLDocument::build("").document.empty());
  EXPECT_FALSE(KLDocument::build("").document.root());
}

TEST(DocumentTree, DeepNestingIsAFailedParseNotACrash) {
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  auto result = KLDocument::build(deep);
  ASSERT_TRUE(result.error);
  auto data = std::span(reinterpret_cast<const uint8_t*>(deep.data()), deep.size());
  EXPECT_EQ(KLXmlParser::parseXmlData(data), nullptr);
}

// A document that needs more storage than allowed stops being built where it ran out, as after a
// parse error: whatever the limit, what was built is a well-formed prefix of the tree.
TEST(DocumentTree, ADocumentBeyondItsCapacityIsAFailedBuild) {
  const char* xml = "<r a=\"1\"><x b=\"22\">text</x><y c=\"333\" d=\"4\">more</y><z/></r>";
  ASSERT_FALSE(KLDocument::build(xml).error);
  struct Case {
    KLDocument::Capacity capacity;
    base::Value expected;
  };
  const Case cases[] = {
      {{.maxTextBytes = 11}, node("r", {{"a", "1"}}, {node("x", {{"b", "22"}}, {}, "text")})},
      {{.maxTextBytes = 10}, node("r", {{"a", "1"}}, {node("x", {{"b", "22"}})})},
      {{.maxTextBytes = 3}, node("r", {{"a", "1"}})},
      {{.maxTextBytes = 2}, base::Value()},
      {{.maxElements = 3},
       node("r", {{"a", "1"}},
            {node("x", {{"b", "22"}}, {}, "text"), node("y", {{"c", "333"}, {"d", "4"}}, {}, "more")})},
      {{.maxElements = 1}, node("r", {{"a", "1"}})},
      {{.maxAttributes = 3}, node("r", {{"a", "1"}}, {node("x", {{"b", "22"}}, {}, "text")})},
  };
  for (const auto& c : cases) {
    auto result = KLDocument::build(xml, {}, c.capacity);
    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.document.toValue(), c.expected) << describe(c.expected);
  }
}

TEST(DocumentTree, RepeatedAttributeNamesAndPrefixesAreKeptAsWritten) {
  base::Value tree = shape("<m:r xmlns:m=\"urn:x\" m:id=\"7\"><m:a/><a/><m:a/></m:r>");
  EXPECT_EQ(tree, node("m:r", {{"xmlns:m", "urn:x"}, {"m:id", "7"}},
                       {node("m:a", {}, {}, ""), node("a", {}, {}, ""), node("m:a", {}, {}, "")}));
}

TEST(DocumentObject, ListsIterateTheirNodesAndEveryHandleConvertsToItsValue) {
  auto result =
      KLDocument::build("<r><a n=\"1\"><deep><er/></deep></a><b/><a n=\"2\">two</a><c><a/></c>tail</r>");
  ASSERT_FALSE(result.error);
  const KLDocument& document = result.document;
  EXPECT_EQ(document.elementCount(), 8u);
  KLDocumentObject root = document.root();
  KLDocumentObject children = root.entry("@children");
  ASSERT_TRUE(children.isNodeList());
  EXPECT_EQ(children.size(), 4u);
  std::vector<KLDocumentObject> nodes(children.begin(), children.end());
  ASSERT_EQ(nodes.size(), 4u);
  std::string names;
  for (KLDocumentObject node : nodes) names += std::string(node.elementName()) + " ";
  EXPECT_EQ(names, "a b a c ");  // siblings, not the elements nested in them

  // Handles are equal when they denote the same thing.
  EXPECT_EQ(root.child("a"), nodes[0]);
  EXPECT_NE(root.child("a"), nodes[2]);
  EXPECT_EQ(nodes[2].attribute("n").string(), "2");
  EXPECT_EQ(nodes[2].entry("@contents").string(), "two");
  EXPECT_EQ(nodes[3].child("a").entry("@contents").string(), "");
  EXPECT_EQ(root.entry("@contents"), KLDocumentObject());

  // A subtree in the middle of the document converts on its own.
  EXPECT_EQ(nodes[0].toValue(),
            node("a", {{"n", "1"}}, {node("deep", {}, {node("er", {}, {}, "")}, "")}, ""));
  EXPECT_EQ(describe(children), "[<a>,<b>,<a>,<c>]");
  EXPECT_EQ(describe(nodes[2].entry("@attributes")), "{n='2'}");
  EXPECT_EQ(document.toValue(), root.toValue());

  // Only lists have nodes; nothing has nothing.
  for (KLDocumentObject other :
       {root, nodes[0].entry("@attributes"), nodes[2].entry("@contents"), KLDocumentObject()}) {
    EXPECT_EQ(other.size(), 0u);
    EXPECT_EQ(other.begin(), other.end());
  }
  KLDocumentObject nothing;
  EXPECT_FALSE(nothing);
  EXPECT_TRUE(nothing.toValue().isNull());
  EXPECT_EQ(nothing.child("a"), nothing);
  EXPECT_EQ(nothing.elementName(), "");
  EXPECT_EQ(nothing.string(), std::nullopt);
}

}  // namespace
