// Answers of the service: the document tree built from arbitrary bytes, and path queries on it.
// Input: the document, optionally followed by a NUL byte and a path to resolve as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Classes/service/KLDocumentPaths.h"
#include "Classes/service/KLDocumentTree.h"
#include "Classes/service/KLXmlParser.h"

namespace {

// Every node has a name, attributes, children and, unless it is the root or still open, contents.
void checkNode(const base::Value& node, int depth) {
  if (depth > 256 || !node.dictionary()) std::abort();
  const base::Value* name = node.find(KLDocumentTree::kElementName);
  const base::Value* attributes = node.find(KLDocumentTree::kAttributes);
  const base::Value* children = node.find(KLDocumentTree::kChildren);
  if (!name || !name->string() || !attributes || !attributes->dictionary() || !children || !children->array())
    std::abort();
  for (const auto& [key, value] : *attributes->dictionary())
    if (!value.string()) std::abort();
  for (const base::Value& child : *children->array()) checkNode(child, depth + 1);
}

void queries(std::string_view path, const base::Value* root) {
  (void)KLDocumentPaths::objectAtPath(path, root);
  (void)KLDocumentPaths::stringAtPath(path, root);
  (void)KLDocumentPaths::intAtPath(path, root);
  (void)KLDocumentPaths::boolAtPath(path, root);
  (void)KLDocumentPaths::dateAtPath(path, root);
  (void)KLDocumentPaths::offsetDateAtPath(path, root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view document = input, path;
  if (size_t nul = input.rfind('\0'); nul != std::string_view::npos) {
    document = input.substr(0, nul);
    path = input.substr(nul + 1);
  }

  auto result = KLDocumentTree::build(document);
  const base::Value* root = result.root.isNull() ? nullptr : &result.root;
  if (root) {
    checkNode(*root, 1);
    if (!result.error && root->find(KLDocumentTree::kContents)) std::abort();
    // The root's own name always resolves to the root.
    const std::string& name = *root->find(KLDocumentTree::kElementName)->string();
    if (name.find_first_of("/#") == std::string::npos && KLDocumentPaths::objectAtPath(name, root) != root)
      std::abort();
  }
  queries(path, root);
  for (const char* fixed : {"results#status", "results/code/@contents", "results/albums/@children",
                            "results/albums#page_number", "results/album/assets#total_count"})
    queries(fixed, root);
  if (auto* albums = KLDocumentPaths::objectAtPath("results/albums/@children", root);
      albums && albums->array())
    for (const base::Value& album : *albums->array()) {
      queries("album#href", &album);
      queries("album/title/@contents", &album);
    }

  // What the worker hands out: a tree exactly when the document is well formed.
  auto tree = KLXmlParser::parseXmlData(std::span(data, document.size()));
  if (static_cast<bool>(tree) != (!result.error && root)) std::abort();
  return 0;
}
