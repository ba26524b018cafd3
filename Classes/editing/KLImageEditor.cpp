#include "Classes/editing/KLImageEditor.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "Classes/imaging/KLBitmapContext.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Assert.h"
#include "Platform/base/MainThread.h"
#include "Platform/base/RunLoop.h"

KLImageEditor::KLImageEditor(gfx::ImageRef originalImage)
    : originalImage_(std::move(originalImage)), saveWorker_(&KLImageEditor::renderSave) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(originalImage_ != nullptr);
  originalSize_ = size_ = originalImage_->size();
}

// The worker, a member, is joined after this: the render it is on stops early, the rest are dropped.
KLImageEditor::~KLImageEditor() { closing_ = true; }

void KLImageEditor::addOperation(std::unique_ptr<KLEditOperation> operation) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(operation != nullptr && originalImage_ != nullptr);
  operationStack_.resize(operationIndex_);
  operationStack_.push_back(std::move(operation));
  ++operationIndex_;
  ++revision_;
  recomputeSize();
  imageEditorDidUpdate();
}

void KLImageEditor::undo() {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(originalImage_ != nullptr);
  if (!canUndo()) return;
  --operationIndex_;
  recomputeSize();
  imageEditorDidUpdate();
}

void KLImageEditor::redo() {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(originalImage_ != nullptr);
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
  KL_ASSERT_MAIN_THREAD();
  std::vector<const KLEditOperation*> result;
  result.reserve(operationIndex_);
  for (size_t i = 0; i < operationIndex_; ++i) result.push_back(operationStack_[i].get());
  return result;
}

const KLEditOperation& KLImageEditor::operationAt(size_t index) const {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(index < operationStack_.size());
  return *operationStack_[index];
}

gfx::Size KLImageEditor::calculateSize() const {
  gfx::Size size = originalSize_;
  for (size_t i = 0; i < operationIndex_; ++i) size = operationStack_[i]->applyToSize(size);
  return size;
}

void KLImageEditor::recomputeSize() { size_ = calculateSize(); }

// --- Saving

namespace {

// Drawing an upright, opaque 32-bit picture into a blank context of its size copies its rows.
bool copiesAsDrawn(const gfx::Image& image) {
  return image.orientation() == gfx::Orientation::Up && image.format() == gfx::PixelFormat::Argb32 &&
         image.isOpaque();
}

// That copy, for an original that nothing will read again (the last reference to it, over pixels no
// other image shares): every page of it that has been copied goes back to the system at once, so the
// original and the copy are not both whole in memory at any time.
void copyGivingBackPages(const gfx::Image& original, KLBitmapContext& context) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const KLPixelBuffer to = context.pixels();
  uintptr_t kept = (uintptr_t(original.data()) + page - 1) / page * page;  // the first page not given back
  constexpr size_t kRowsPerRelease = 64;
  for (size_t y = 0; y < to.height; ++y) {
    std::memcpy(to.row(y), original.row(int(y)), to.rowBytes());
    if ((y + 1) % kRowsPerRelease != 0 && y + 1 != to.height) continue;
    const uintptr_t copied = uintptr_t(original.row(int(y))) + original.stride();
    const uintptr_t end = copied / page * page;
    if (end > kept) {
      madvise(reinterpret_cast<void*>(kept), end - kept, MADV_DONTNEED);
      kept = end;
    }
  }
}

}  // namespace

gfx::ImageRef KLImageEditor::renderFullSize(const gfx::Image& original,
                                            const std::vector<const KLEditOperation*>& operations,
                                            const std::atomic<bool>* cancelled) {
  // An owner that does not own: the caller keeps the image alive, and nothing is released.
  gfx::ImageRef borrowed(gfx::ImageRef(), &original);
  return render(borrowed, false, operations, cancelled);
}

gfx::ImageRef KLImageEditor::render(gfx::ImageRef& original, bool release,
                                    const std::vector<const KLEditOperation*>& operations,
                                    const std::atomic<bool>* cancelled) {
  try {
    auto context = std::make_unique<KLBitmapContext>(original->size());
    if (release && original.use_count() == 1 && copiesAsDrawn(*original))
      copyGivingBackPages(*original, *context);
    else
      DrawImageInContext(*original, *context);
    if (release) original.reset();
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

gfx::ImageRef KLImageEditor::renderFullSize() const {
  KL_ASSERT(originalImage_ != nullptr);
  return renderFullSize(*originalImage_, operations());
}

void KLImageEditor::saveWithTarget(base::TargetAction<gfx::ImageRef> action) {
  scheduleSave(std::move(action), false);
}

void KLImageEditor::saveLastWithTarget(base::TargetAction<gfx::ImageRef> action) {
  scheduleSave(std::move(action), true);
}

void KLImageEditor::scheduleSave(base::TargetAction<gfx::ImageRef> action, bool last) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(originalImage_ != nullptr);
  if (!saveWorkerStarted_) {
    saveWorker_.start();
    saveWorkerStarted_ = true;
  }
  SaveJob job{originalImage_, {}, &closing_, last};
  for (const KLEditOperation* operation : operations()) job.operations.push_back(operation->copy());
  if (last) originalImage_.reset();  // the job's reference is the editor's last
  saveWorker_.schedule(std::move(job), this,
                       [action = std::move(action)](gfx::ImageRef image) { action(std::move(image)); });
}

gfx::ImageRef KLImageEditor::renderSave(SaveJob job) {
  std::vector<const KLEditOperation*> operations;
  for (const auto& operation : job.operations) operations.push_back(operation.get());
  return render(job.original, job.releaseOriginal, operations, job.cancelled);
}

// --- Delegates

void KLImageEditor::addDelegate(KLImageEditorDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  delegates_.push_back(delegate);
}

void KLImageEditor::removeDelegate(KLImageEditorDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  std::erase(delegates_, delegate);
}

void KLImageEditor::imageEditorDidUpdate() {
  if (base::RunLoop::isMainThread()) {
    notifyDelegates();
    return;
  }
  base::RunLoop::main().post([editor = weakFactory_.getWeakPtr()] {
    if (KLImageEditor* self = editor.get()) self->notifyDelegates();
  });
}

void KLImageEditor::notifyDelegates() {
  // A delegate may remove itself or others while being told; those removed are skipped.
  const std::vector<KLImageEditorDelegate*> delegates = delegates_;
  for (KLImageEditorDelegate* delegate : delegates)
    if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end())
      delegate->imageEditorDidUpdate(*this);
}
