#include "Classes/editing/KLImageEditor.h"

#include <algorithm>
#include <new>
#include <utility>

#include "Classes/imaging/KLBitmapContext.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"

// One save in flight. The thread owns nothing of the editor: it renders from the image and the
// copies of the operations held here, and hands its result to the main thread through a task that
// checks that the editor still exists.
struct KLImageEditor::Save {
  gfx::ImageRef original;
  std::vector<std::unique_ptr<KLEditOperation>> operations;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> finished{false};
  std::thread thread;
};

KLImageEditor::KLImageEditor(gfx::ImageRef originalImage)
    : originalImage_(std::move(originalImage)), self_(std::make_shared<KLImageEditor*>(this)) {
  KL_ASSERT(originalImage_ != nullptr);
  size_ = originalImage_->size();
}

KLImageEditor::~KLImageEditor() {
  for (auto& save : saves_) save->cancelled = true;
  for (auto& save : saves_)
    if (save->thread.joinable()) save->thread.join();
}

void KLImageEditor::addOperation(std::unique_ptr<KLEditOperation> operation) {
  KL_ASSERT(operation != nullptr);
  operationStack_.resize(operationIndex_);
  operationStack_.push_back(std::move(operation));
  ++operationIndex_;
  ++revision_;
  recomputeSize();
  imageEditorDidUpdate();
}

void KLImageEditor::undo() {
  if (!canUndo()) return;
  --operationIndex_;
  recomputeSize();
  imageEditorDidUpdate();
}

void KLImageEditor::redo() {
  if (!canRedo()) return;
  ++operationIndex_;
  recomputeSize();
  imageEditorDidUpdate();
}

bool KLImageEditor::canUndo() const { return !operationStack_.empty() && operationIndex_ != 0; }

bool KLImageEditor::canRedo() const {
  return !operationStack_.empty() && operationIndex_ < operationStack_.size();
}

std::vector<const KLEditOperation*> KLImageEditor::operations() const {
  std::vector<const KLEditOperation*> result;
  result.reserve(operationIndex_);
  for (size_t i = 0; i < operationIndex_; ++i) result.push_back(operationStack_[i].get());
  return result;
}

const KLEditOperation& KLImageEditor::operationAt(size_t index) const {
  KL_ASSERT(index < operationStack_.size());
  return *operationStack_[index];
}

gfx::Size KLImageEditor::calculateSize() const {
  gfx::Size size = originalImage_->size();
  for (size_t i = 0; i < operationIndex_; ++i) size = operationStack_[i]->applyToSize(size);
  return size;
}

void KLImageEditor::recomputeSize() { size_ = calculateSize(); }

// --- Saving

gfx::ImageRef KLImageEditor::renderFullSize(const gfx::Image& original,
                                            const std::vector<const KLEditOperation*>& operations,
                                            const std::atomic<bool>* cancelled) {
  try {
    auto context = std::make_unique<KLBitmapContext>(original.size());
    DrawImageInContext(original, *context);
    for (const KLEditOperation* operation : operations) {
      if (cancelled && *cancelled) return nullptr;
      // apply() and applyFinal() are not const: each operation runs on a private copy, so the same
      // history may be rendered on several threads at once.
      std::unique_ptr<KLEditOperation> own = operation->copy();
      own->apply(*context, 1);
      own->applyFinal(*context, 1);
    }
    return context->detachImage();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

gfx::ImageRef KLImageEditor::renderFullSize() const { return renderFullSize(*originalImage_, operations()); }

void KLImageEditor::saveWithTarget(base::TargetAction<gfx::ImageRef> action) {
  joinFinishedSaves();
  auto save = std::make_shared<Save>();
  save->original = originalImage_;
  for (const KLEditOperation* operation : operations()) save->operations.push_back(operation->copy());
  std::weak_ptr<KLImageEditor*> editor = self_;
  save->thread = std::thread([save = save.get(), editor, action = std::move(action)]() mutable {
    std::vector<const KLEditOperation*> operations;
    for (const auto& operation : save->operations) operations.push_back(operation.get());
    gfx::ImageRef result = renderFullSize(*save->original, operations, &save->cancelled);
    if (!save->cancelled) {
      base::RunLoop::main().post([editor, action = std::move(action), result = std::move(result)] {
        if (editor.lock()) action(result);
      });
    }
    save->finished = true;
  });
  saves_.push_back(std::move(save));
}

void KLImageEditor::joinFinishedSaves() {
  std::erase_if(saves_, [](const std::shared_ptr<Save>& save) {
    if (!save->finished) return false;
    save->thread.join();
    return true;
  });
}

// --- Delegates

void KLImageEditor::addDelegate(KLImageEditorDelegate* delegate) { delegates_.push_back(delegate); }

void KLImageEditor::removeDelegate(KLImageEditorDelegate* delegate) { std::erase(delegates_, delegate); }

void KLImageEditor::imageEditorDidUpdate() {
  if (base::RunLoop::isMainThread()) {
    notifyDelegates();
    return;
  }
  base::RunLoop::main().post([editor = std::weak_ptr<KLImageEditor*>(self_)] {
    if (auto self = editor.lock()) (*self)->notifyDelegates();
  });
}

void KLImageEditor::notifyDelegates() {
  // A delegate may remove itself or others while being told; those removed are skipped.
  const std::vector<KLImageEditorDelegate*> delegates = delegates_;
  for (KLImageEditorDelegate* delegate : delegates)
    if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end())
      delegate->imageEditorDidUpdate(*this);
}
