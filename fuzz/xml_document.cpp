// Answers of the service: the document built from arbitrary bytes, and path queries on it.
// Input: the document, optionally followed by a NUL byte and a path to resolve as well.
//
// Every query is checked against a plain reading of the same path over the document's dictionary
// shape (toValue), so that the flat storage answers exactly as a tree of dictionaries would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Classes/service/KLDocument.h"
#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLXmlParser.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Every node has a name, attributes, children and, unless it is the root or still open, contents.
void checkNode(const base::Value& node, int depth) {
  check(depth <= 256 && node.dictionary());
  const base::Value* name = node.find(KLDocument::kElementName);
  const base::Value* attributes = node.find(KLDocument::kAttributes);
  const base::Value* children = node.find(KLDocument::kChildren);
  check(name && name->string() && attributes && attributes->dictionary() && children && children->array());
  for (const auto& [key, value] : *attributes->dictionary()) check(value.string() != nullptr);
  for (const base::Value& child : *children->array()) checkNode(child, depth + 1);
}

// The path rules read plainly over dictionaries: the reference the document's queries must match.
const base::Value* referenceObjectAtPath(std::string_view path, const base::Value* root) {
  auto isDelimiter = [](char c) { return c == '/' || c == '#'; };
  auto nameIs = [](const base::Value* node, std::string_view name) {
    const base::Value* elementName = node ? node->find(KLDocument::kElementName) : nullptr;
    return elementName && elementName->string() && *elementName->string() == name;
  };
  const base::Value* current = nullptr;
  size_t position = 0;
  do {
    size_t runStart = position;
    while (position < path.size() && isDelimiter(path[position])) ++position;
    size_t delimiters = position - runStart;
    size_t nameStart = position;
    while (position < path.size() && !isDelimiter(path[position])) ++position;
    std::string name(path.substr(nameStart, position - nameStart));
    if (delimiters == 0) {
      current = nameIs(root, name) ? root : nullptr;
    } else if (delimiters > 1) {
    } else if (!current || !current->dictionary()) {
      current = nullptr;
    } else if (path[runStart] == '#') {
      const base::Value* attributes = current->find(KLDocument::kAttributes);
      current = attributes ? attributes->find(name) : nullptr;
    } else if (!name.empty() && name[0] == '@') {
      current = current->find(name);
    } else {
      const base::Value* children = current->find(KLDocument::kChildren);
      const base::Value* first = nullptr;
      if (children && children->array())
        for (const base::Value& child : *children->array())
          if (nameIs(&child, name)) {
            first = &child;
            break;
          }
      current = first;
    }
  } while (position < path.size() && current);
  return current;
}

void queries(std::string_view path, KLDocumentObject root, const base::Value* rootValue) {
  KLDocumentObject found = KLDocumentPaths::objectAtPath(path, root);
  const base::Value* expected = referenceObjectAtPath(path, rootValue);
  check(static_cast<bool>(found) == (expected != nullptr));
  if (expected) check(found.toValue() == *expected);
  (void)KLDocumentPaths::stringAtPath(path, root);
  (void)KLDocumentPaths::intAtPath(path, root);
  (void)KLDocumentPaths::boolAtPath(path, root);
  (void)KLDocumentPaths::dateAtPath(path, root);
  (void)KLDocumentPaths::offsetDateAtPath(path, root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view bytes = input, path;
  if (size_t nul = input.rfind('\0'); nul != std::string_view::npos) {
    bytes = input.substr(0, nul);
    path = input.substr(nul + 1);
  }

  auto result = KLDocument::build(bytes);
  const KLDocument& document = result.document;
  KLDocumentObject root = document.root();
  base::Value tree = document.toValue();
  const base::Value* rootValue = tree.isNull() ? nullptr : &tree;
  check(static_cast<bool>(root) == (rootValue != nullptr));
  if (rootValue) {
    checkNode(tree, 1);
    check(!tree.find(KLDocument::kContents));
    // The root's own name always resolves to the root.
    std::string_view name = root.elementName();
    if (name.find_first_of("/#") == std::string_view::npos)
      check(KLDocumentPaths::objectAtPath(name, root) == root);
  }
  queries(path, root, rootValue);
  for (const char* fixed : {"results#status", "results/code/@contents", "results/albums/@children",
                            "results/albums#page_number", "results/album/assets#total_count"})
    queries(fixed, root, rootValue);

  // Every node of a list serves as a root, and matches the node of the reference list.
  KLDocumentObject albums = KLDocumentPaths::objectAtPath("results/albums/@children", root);
  const base::Value* albumValues = referenceObjectAtPath("results/albums/@children", rootValue);
  size_t count = 0;
  for (KLDocumentObject album : albums) {
    check(albumValues && count < albumValues->array()->size());
    const base::Value* albumValue = &albumValues->array()->at(count++);
    queries("album#href", album, albumValue);
    queries("album/title/@contents", album, albumValue);
    if (!path.empty()) queries(path, album, albumValue);
  }
  check(count == albums.size() && count == (albumValues ? albumValues->array()->size() : 0));

  // What the worker hands out: a document exactly when the bytes are well formed.
  auto parsed = KLXmlParser::parseXmlData(std::span(data, bytes.size()));
  check(static_cast<bool>(parsed) == (!result.error && root));
  return 0;
}
