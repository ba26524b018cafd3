#pragma once

// What is said about a photo when it is uploaded: its caption, tags and the place it was taken, as
// text under these keys. Upload records keep the same dictionary.

#include <map>
#include <string>

using KLImageMetadata = std::map<std::string, std::string>;

inline constexpr const char* KLImageMetadataDescription = "description";
inline constexpr const char* KLImageMetadataTags = "tags";
inline constexpr const char* KLImageMetadataLatitude = "latitude";
inline constexpr const char* KLImageMetadataLongitude = "longitude";
