#pragma once
// KLImageEditor: the model of one editing session. It holds the photo being edited and the history
// of committed operations with an undo position: the first operationIndex() operations are in
// effect, the rest are the redo tail, dropped for good by the next addOperation(). The history
// holds parameters, never pictures; the result is rendered from the photo on demand.
//
// The editor lives on the main thread: every method but imageEditorDidUpdate and the static
// renderFullSize is called there (asserted where it changes or reads the history). Saves render on
// the editor's save worker, one at a time in the order they were asked for, each from copies of the
// operations taken when it was asked for. Delegates are always called on the main thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Platform/base/TargetAction.h"
#include "Platform/base/WeakPtr.h"
#include "Platform/base/WorkerQueue.h"
#include "Platform/gfx/Geometry.h"
#include "Platform/gfx/Image.h"

class KLImageEditor;

class KLImageEditorDelegate {
 public:
  virtual ~KLImageEditorDelegate() = default;
  virtual void imageEditorDidUpdate(KLImageEditor& editor) = 0;
};

class KLImageEditor {
 public:
  // Any orientation tag; size() is the upright size.
  explicit KLImageEditor(gfx::ImageRef originalImage);
  // The save being rendered is abandoned and waited for, the saves queued behind it are dropped; no
  // save's action is called.
  ~KLImageEditor();
  KLImageEditor(const KLImageEditor&) = delete;
  KLImageEditor& operator=(const KLImageEditor&) = delete;

  const gfx::ImageRef& originalImage() const { return originalImage_; }

  // Drops the redo tail, appends the operation and notifies.
  void addOperation(std::unique_ptr<KLEditOperation> operation);
  // One step back or forward, then a notification. Without a step to take, nothing happens.
  void undo();
  void redo();
  bool canUndo() const;
  bool canRedo() const;
  bool modified() const { return operationIndex_ != 0; }

  // The operations in effect, oldest first.
  std::vector<const KLEditOperation*> operations() const;
  // The number of operations in effect, and the whole history including the redo tail.
  size_t operationIndex() const { return operationIndex_; }
  size_t historyLength() const { return operationStack_.size(); }
  const KLEditOperation& operationAt(size_t index) const;
  // Changes whenever the history's contents change (addOperation), not when undo or redo move the
  // position: work planned against one revision and position is still valid while both hold.
  uint64_t revision() const { return revision_; }

  // The size of the result: the original size through applyToSize() of every operation in effect.
  gfx::Size size() const { return size_; }
  gfx::Size calculateSize() const;

  // Renders the full-size result on the save worker, after the saves asked for before, and calls
  // action with it on the main run loop; the image is null when the picture could not be rendered
  // (memory ran out).
  void saveWithTarget(base::TargetAction<gfx::ImageRef> action);
  // The same save as the editor's last act, for a program that saves once and is done: the editor
  // hands its original over to the render, which lets it go as soon as it has drawn it. When the
  // editor held the only reference to the original, the original's pixels must be its own (no other
  // image over them): an upright opaque original is then copied into the render with each copied
  // page given back to the system at once, so the decoded photo and the picture being rendered are
  // never both whole in memory. Afterwards the editor holds no picture and takes no further edits,
  // undos, redos or saves (programming errors); originalImage() is null.
  void saveLastWithTarget(base::TargetAction<gfx::ImageRef> action);
  // The same render on the calling thread: the original drawn upright, then apply and applyFinal at
  // scale 1 for every operation in effect. Null when memory ran out.
  gfx::ImageRef renderFullSize() const;
  // The render itself, for any image and operations.
  static gfx::ImageRef renderFullSize(const gfx::Image& original,
                                      const std::vector<const KLEditOperation*>& operations,
                                      const std::atomic<bool>* cancelled = nullptr);

  void addDelegate(KLImageEditorDelegate* delegate);
  // Removes every entry of the delegate.
  void removeDelegate(KLImageEditorDelegate* delegate);
  // Tells every delegate; from another thread the call is posted to the main thread.
  void imageEditorDidUpdate();

 private:
  // A save as the worker gets it: copies of what it renders.
  struct SaveJob {
    gfx::ImageRef original;
    std::vector<std::unique_ptr<KLEditOperation>> operations;
    const std::atomic<bool>* cancelled = nullptr;
    bool releaseOriginal = false;  // let the original go once drawn
  };
  static gfx::ImageRef renderSave(SaveJob job);
  // The render from `original`, which is reset once drawn when `release` is set.
  static gfx::ImageRef render(gfx::ImageRef& original, bool release,
                              const std::vector<const KLEditOperation*>& operations,
                              const std::atomic<bool>* cancelled);
  void scheduleSave(base::TargetAction<gfx::ImageRef> action, bool last);
  void recomputeSize();
  void notifyDelegates();

  gfx::ImageRef originalImage_;  // null after saveLastWithTarget
  gfx::Size originalSize_;
  std::vector<std::unique_ptr<KLEditOperation>> operationStack_;
  size_t operationIndex_ = 0;
  uint64_t revision_ = 0;
  std::vector<KLImageEditorDelegate*> delegates_;
  gfx::Size size_;
  // Set when the editor goes: the render in progress stops at its next operation. Declared before
  // the worker, which is joined while it is destroyed.
  std::atomic<bool> closing_{false};
  // Started by the first save. A member: no save's action is called once the editor is gone.
  base::WorkerQueue<SaveJob, gfx::ImageRef> saveWorker_;
  bool saveWorkerStarted_ = false;
  base::WeakPtrFactory<KLImageEditor> weakFactory_{this};
};
