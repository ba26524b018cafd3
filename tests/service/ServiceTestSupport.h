#pragma once

// Building document trees by hand and describing query results in one line, for the service tests.

#include <string>
#include <utility>
#include <vector>

#include "Classes/service/KLDocumentTree.h"
#include "Platform/base/Value.h"

namespace klt {

inline base::Value node(std::string name, base::Dictionary attributes = {}, base::Array children = {},
                        const char* contents = nullptr) {
  base::Dictionary n{{KLDocumentTree::kElementName, std::move(name)},
                     {KLDocumentTree::kAttributes, std::move(attributes)},
                     {KLDocumentTree::kChildren, std::move(children)}};
  if (contents) n.emplace(KLDocumentTree::kContents, contents);
  return n;
}

// "nothing", 'text', <element>, [a,b] for a list of nodes, {k=v,...} for an attribute dictionary.
inline std::string describe(const base::Value* value) {
  if (!value) return "nothing";
  if (auto* s = value->string()) return "'" + *s + "'";
  if (auto* list = value->array()) {
    std::string out = "[";
    for (const auto& item : *list) out += (out.size() > 1 ? "," : "") + describe(&item);
    return out + "]";
  }
  if (auto* dict = value->dictionary()) {
    if (auto* name = value->find(KLDocumentTree::kElementName); name && name->string())
      return "<" + *name->string() + ">";
    std::string out = "{";
    for (const auto& [k, v] : *dict) out += (out.size() > 1 ? "," : "") + k + "=" + describe(&v);
    return out + "}";
  }
  return "?";
}

}  // namespace klt
