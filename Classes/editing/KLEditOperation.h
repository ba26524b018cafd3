#pragma once
// KLEditOperation: one step of an edit, applied in order to a picture held in a KLBitmapContext.
//
// Every operation renders in two steps. apply() is what the preview shows while the operation is
// being adjusted; applyFinal() runs after it when the operation is committed and when the full-size
// picture is rendered. applyToSize() reports the picture's size after the operation without
// rendering. `scale` is the ratio of the context's size to the full-size picture (1 for the final
// render, at most 1 for previews), so size-dependent constants agree between preview and final.
//
// Operations are value objects: copy() gives an independent operation with the same parameters,
// which a worker thread applies while the original may keep changing. One object is applied on one
// thread at a time.
#include <memory>

#include "Classes/imaging/KLBitmapContext.h"
#include "Platform/gfx/Geometry.h"

class KLEditOperation {
 public:
  KLEditOperation() = default;
  virtual ~KLEditOperation() = default;

  virtual void apply(KLBitmapContext& context, float scale);
  virtual void applyFinal(KLBitmapContext& context, float scale);
  virtual gfx::Size applyToSize(gfx::Size size) const;
  virtual std::unique_ptr<KLEditOperation> copy() const;

 protected:
  KLEditOperation(const KLEditOperation&) = default;
  KLEditOperation& operator=(const KLEditOperation&) = default;
};

// The copy() of a subclass that copies its own fields: `class X : public KLCopyableOperation<X>`.
template <typename Derived, typename Base = KLEditOperation>
class KLCopyableOperation : public Base {
 public:
  std::unique_ptr<KLEditOperation> copy() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
};
