#include <gtest/gtest.h>

#include <string>

#include "Classes/service/KLDocumentTree.h"
#include "Classes/service/KLXmlParser.h"
#include "tests/service/ServiceTestSupport.h"

namespace {

using klt::node;

base::Value build(std::string_view xml) {
  auto result = KLDocumentTree::build(xml);
  EXPECT_FALSE(result.error) << result.error->message;
  return std::move(result.root);
}

TEST(DocumentTree, ShapeOfAnAlbumListAnswer) {
  base::Value tree = build(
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
  base::Value tree = build(
      "<r><p>before<i>x</i>middle<b>y</b> after &lt;end&gt; </p><q>lead<![CDATA[ <raw> ]]>tail</q>"
      "<s> <t/>\n\t</s></r>");
  const base::Array& children = *tree.find(KLDocumentTree::kChildren)->array();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(*children[0].find(KLDocumentTree::kContents)->string(), " after <end> ");
  // CDATA text is kept as character data (an answer may wrap free text in a CDATA section).
  EXPECT_EQ(*children[1].find(KLDocumentTree::kContents)->string(), "lead <raw> tail");
  EXPECT_EQ(*children[2].find(KLDocumentTree::kContents)->string(), "\n\t");
}

TEST(DocumentTree, BrokenDocumentsReportAnErrorAndNoTreeReachesTheCaller) {
  // The builder keeps what it saw: the elements still open have no "@contents".
  std::string truncated =
      "<results status=\"ok\"><albums><album id=\"1\"><title>T</title></album><album id=\"2\"><title>Hal";
  auto partial = KLDocumentTree::build(truncated);
  ASSERT_TRUE(partial.error);
  const base::Value& albums = partial.root.find(KLDocumentTree::kChildren)->array()->at(0);
  const base::Array& list = *albums.find(KLDocumentTree::kChildren)->array();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0].find(KLDocumentTree::kContents), nullptr);
  EXPECT_EQ(list[1].find(KLDocumentTree::kContents), nullptr);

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
}

TEST(DocumentTree, DeepNestingIsAFailedParseNotACrash) {
  std::string deep;
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  auto result = KLDocumentTree::build(deep);
  ASSERT_TRUE(result.error);
  auto data = std::span(reinterpret_cast<const uint8_t*>(deep.data()), deep.size());
  EXPECT_EQ(KLXmlParser::parseXmlData(data), nullptr);
}

TEST(DocumentTree, RepeatedAttributeNamesAndPrefixesAreKeptAsWritten) {
  base::Value tree = build("<m:r xmlns:m=\"urn:x\" m:id=\"7\"><m:a/><a/><m:a/></m:r>");
  EXPECT_EQ(tree, node("m:r", {{"xmlns:m", "urn:x"}, {"m:id", "7"}},
                       {node("m:a", {}, {}, ""), node("a", {}, {}, ""), node("m:a", {}, {}, "")}));
}

}  // namespace
