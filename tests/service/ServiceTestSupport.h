#pragma once

// Document shapes written by hand and query results described in one line, for the service tests.

#include <string>
#include <utility>
#include <vector>

#include "Classes/service/KLDocument.h"
#include "Platform/base/Value.h"

namespace klt {

// A node as KLDocumentObject::toValue gives it.
inline base::Value node(std::string name, base::Dictionary attributes = {}, base::Array children = {},
                        const char* contents = nullptr) {
  base::Dictionary n{{KLDocument::kElementName, std::move(name)},
                     {KLDocument::kAttributes, std::move(attributes)},
                     {KLDocument::kChildren, std::move(children)}};
  if (contents) n.emplace(KLDocument::kContents, contents);
  return n;
}

// "nothing", 'text', <element>, [a,b] for a list of nodes, {k=v,...} for an attribute dictionary.
inline std::string describe(const base::Value& value) {
  if (value.isNull()) return "nothing";
  if (auto* s = value.string()) return "'" + *s + "'";
  if (auto* list = value.array()) {
    std::string out = "[";
    for (const auto& item : *list) out += (out.size() > 1 ? "," : "") + describe(item);
    return out + "]";
  }
  if (auto* dict = value.dictionary()) {
    if (auto* name = value.find(KLDocument::kElementName); name && name->string())
      return "<" + *name->string() + ">";
    std::string out = "{";
    for (const auto& [k, v] : *dict) out += (out.size() > 1 ? "," : "") + k + "=" + describe(v);
    return out + "}";
  }
  return "?";
}

inline std::string describe(const KLDocumentObject& object) { return describe(object.toValue()); }

}  // namespace klt
