#pragma once

// A photo of the online account. Assets are shared (std::shared_ptr) and compared by identity.

#include <cstdint>
#include <optional>
#include <string>

class KLAsset {
 public:
  KLAsset() = default;
  KLAsset(std::optional<std::string> href, std::optional<std::string> assetID)
      : href(std::move(href)), assetID(std::move(assetID)) {}

  // Bytes this record is counted as in the caches: 20 plus the size of each string field.
  uint32_t calculateSize() const;

  std::optional<std::string> href;
  std::optional<std::string> assetID;
  std::optional<std::string> accountID;
  std::optional<std::string> caption;
};
