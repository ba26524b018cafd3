#include "Classes/store/KLAsset.h"

#include "Classes/store/KLSizes.h"

uint32_t KLAsset::calculateSize() const {
  return 20 + SizeOfNSString(href) + SizeOfNSString(assetID) + SizeOfNSString(accountID) +
         SizeOfNSString(caption);
}
