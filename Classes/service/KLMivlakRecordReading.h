#pragma once

// Reading album and asset records out of the service's answers. Album and asset nodes come from a
// "@children" list (or "results/album") and are read with paths that begin with their own element
// name ("album/title/@contents", "asset#id"). String values are trimmed except the href and id
// attributes, which are taken as they stand; a missing element gives nothing, a missing number 0.

#include <memory>
#include <optional>
#include <string>

#include "Classes/service/KLDocument.h"
#include "Classes/store/KLAlbum.h"
#include "Classes/store/KLAsset.h"

namespace KLMivlakRecordReading {

// "album group" makes the album a group, "album" a plain album; any other text, or none, leaves
// the type as it was.
void applyAlbumType(const std::optional<std::string>& typeText, KLAlbum& album);

// Personal domain, read access, title, cover asset, parent, asset count and type of an album node.
void readAlbumFields(KLDocumentObject albumNode, KLAlbum& album);

// A new album from an element of an album list: href and id, then the fields above.
std::shared_ptr<KLAlbum> albumFromNode(KLDocumentObject albumNode);

// A new asset from an asset node: href, id and caption, with the given owner.
std::shared_ptr<KLAsset> assetFromNode(KLDocumentObject assetNode,
                                       const std::optional<std::string>& accountID);

}  // namespace KLMivlakRecordReading
