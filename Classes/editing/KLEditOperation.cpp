#include "Classes/editing/KLEditOperation.h"

void KLEditOperation::apply(KLBitmapContext&, float) {}

void KLEditOperation::applyFinal(KLBitmapContext&, float) {}

gfx::Size KLEditOperation::applyToSize(gfx::Size size) const { return size; }

std::unique_ptr<KLEditOperation> KLEditOperation::copy() const {
  return std::unique_ptr<KLEditOperation>(new KLEditOperation(*this));
}
