/*
 * Maps the output name's extension to a format, encodes the picture with the matching encoder and
 * writes the bytes. Each step's failure is turned into one sentence, and the empty string means
 * success.
 */
#include "apps/klmobile/EditOutput.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Classes/imaging/KLRawBitmapFile.h"
#include "Platform/base/Files.h"
#include "Platform/gfx/Codecs.h"

namespace klmobile {

std::optional<EditOutputFormat> outputFormatForPath(const std::string& path) {
  // The extension counts only when the last dot comes after the last slash. "dir.v2/photo" gives
  // nullopt, "a.JPG" gives Jpeg, and "photo." has an empty extension and gives nullopt.
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  const std::string extension = path.substr(dot + 1);
  if (strcasecmp(extension.c_str(), "jpg") == 0 || strcasecmp(extension.c_str(), "jpeg") == 0)
    return EditOutputFormat::Jpeg;
  if (strcasecmp(extension.c_str(), "png") == 0) return EditOutputFormat::Png;
  if (strcasecmp(extension.c_str(), "rbmp") == 0) return EditOutputFormat::RawBitmap;
  return std::nullopt;
}

std::string writeEditedImage(const gfx::Image& image, const std::string& path, EditOutputFormat format,
                             float quality) {
  std::optional<std::vector<uint8_t>> bytes;
  switch (format) {
    case EditOutputFormat::Jpeg:
      bytes = gfx::encodeJpeg(image, quality);
      break;
    case EditOutputFormat::Png:
      bytes = gfx::encodePng(image);
      break;
    case EditOutputFormat::RawBitmap: {
      // The encoder only reads the rows.
      const KLPixelBuffer rows{const_cast<uint8_t*>(image.data()), size_t(image.width()),
                               size_t(image.height()), image.stride(), size_t(image.bytesPerPixel())};
      bytes = EncodeRawBitmap(rows);
      // An empty buffer from the raw-bitmap encoder is treated as a failure, the same as an absent
      // result from the other encoders.
      if (bytes->empty()) bytes.reset();
      break;
    }
  }
  if (!bytes) return "the picture could not be encoded for " + path;
  // errno is read right after the failed write to give the system's reason. Missing parent folders
  // are an error, not created.
  if (!base::files::writeAtomically(path, *bytes, 0644, base::files::MissingFolders::Fail))
    return "cannot write " + path + ": " + std::strerror(errno);
  return {};
}

}  // namespace klmobile
