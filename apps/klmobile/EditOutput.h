#pragma once

// Writing the edited picture: the file format chosen by the name's extension, the bytes written
// atomically (the old file stays whole until the new one is complete).

#include <optional>
#include <string>

#include "Platform/gfx/Image.h"

namespace klmobile {

enum class EditOutputFormat { Jpeg, Png, RawBitmap };

// .jpg/.jpeg, .png or .rbmp, in any case; nullopt for anything else.
std::optional<EditOutputFormat> outputFormatForPath(const std::string& path);

// Encodes the picture (JPEG at quality 0..1) and writes it to path. Empty on success; otherwise one
// sentence saying what failed.
std::string writeEditedImage(const gfx::Image& image, const std::string& path, EditOutputFormat format,
                             float quality);

}  // namespace klmobile
