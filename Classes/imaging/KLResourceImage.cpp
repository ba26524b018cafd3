/*
 * Loads an image from the resource folder by file name, with no caching. The name is split at its
 * last dot into a name and an extension for base::resources::pathFor. A refused name, a missing
 * resource or a failed decode each give nullptr.
 */
#include "Classes/imaging/KLResourceImage.h"

#include "Platform/base/Resources.h"
#include "Platform/gfx/Codecs.h"

gfx::ImageRef klUncachedImageNamed(const std::string& fileName) {
  // Names come from preset and frame files too: nothing outside the resource folder is reachable.
  if (fileName.empty() || fileName.front() == '/' || fileName == ".." || fileName.starts_with("../") ||
      fileName.find("/../") != std::string::npos || fileName.ends_with("/.."))
    return nullptr;
  const size_t dot = fileName.rfind('.');
  // dot > 0 keeps a name such as ".png" whole, and a dot before the last slash, as in "a.b/c", is
  // not taken as an extension.
  const bool hasExtension =
      dot != std::string::npos && dot > 0 && fileName.find('/', dot) == std::string::npos;
  const std::string name = hasExtension ? fileName.substr(0, dot) : fileName;
  const std::string type = hasExtension ? fileName.substr(dot + 1) : std::string();
  const std::optional<std::string> path = base::resources::pathFor(name, type);
  if (!path) return nullptr;
  return gfx::decodeImageFile(*path).valueOr(nullptr);
}
