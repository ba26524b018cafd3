#pragma once
// KLImageEditorProxy: the live, screen-sized picture of a KLImageEditor.
//
// The proxy keeps a preview of the model's result scaled to fit the view size (never enlarged) and
// the preview-sized original in "Original.rbmp" in the editing folder. It has two worker threads:
//
// - The preview thread, one per preview session (beginOperationPreview to
//   endOperationPreviewAndCommit), renders the operation being adjusted onto a copy of the preview as
//   it was when the session began. It renders from snapshot copies of the operation, and a request
//   that has not started yet is replaced by a newer one: only the latest parameters are rendered.
// - The edit thread, for the proxy's whole life, undoes (replays the operations left in effect onto
//   the stored original) and redoes (applies one more operation to the preview).
//
// Everything else is the main thread's: the preview is replaced only there, delegates and
// completions are called there, and a worker's result is dropped when the proxy, or the preview
// session it belongs to, is gone by the time it arrives. Undo and redo requests are taken one at a
// time, each planned against the history and preview it finds when its turn comes, and never while a
// preview session is open: a request made meanwhile waits for the session's end, and a step that
// finishes meanwhile is settled when the session ends (a commit in between outdates it).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Classes/editing/KLImageEditor.h"
#include "Classes/imaging/KLBitmapContext.h"
#include "Platform/base/TargetAction.h"
#include "Platform/gfx/Geometry.h"
#include "Platform/gfx/Image.h"

class KLImageEditorProxy;

class KLImageEditorProxyDelegate {
 public:
  virtual ~KLImageEditorProxyDelegate() = default;
  virtual void imageEditorProxyDidUpdate(KLImageEditorProxy& proxy) = 0;
};

class KLImageEditorProxy {
 public:
  // Called on the main thread when an undo or redo is over: `done` is false when the step could not
  // be taken (nothing to undo or redo, the stored original unreadable, memory short, or the history
  // changed meanwhile); the preview and the history are then as they were.
  using EditCallback = base::TargetAction<KLImageEditorProxy&, bool>;

  // Starts the edit thread.
  explicit KLImageEditorProxy(std::shared_ptr<KLImageEditor> imageEditor);
  // Stops and joins both threads, drops undelivered results and deletes "Original.rbmp".
  ~KLImageEditorProxy();
  KLImageEditorProxy(const KLImageEditorProxy&) = delete;
  KLImageEditorProxy& operator=(const KLImageEditorProxy&) = delete;

  KLImageEditor& imageEditor() const { return *imageEditor_; }

  // Stores the size the preview must fit and rebuilds the preview when it differs from the last one.
  void setViewSize(gfx::Size size);
  gfx::Size viewSize() const { return viewSize_; }
  // Rebuilds the preview from the model's original at the scale that fits the view, stores it as
  // "Original.rbmp", then replays the operations in effect. Not during a preview session.
  void reloadContext();
  // A new 32-bit context of `size` scaled to fit the view (scale at most 1) with the image drawn
  // upright over the whole of it; the scale becomes scale().
  std::unique_ptr<KLBitmapContext> contextFromImage(const gfx::Image& image, gfx::Size size);

  // Opens a preview session for the operation, which the caller may go on changing (announcing each
  // change with updateOperationPreview). Not while another session is open.
  void beginOperationPreview(std::shared_ptr<KLEditOperation> operation);
  // Queues a render of the operation's current parameters. Nothing outside a session.
  void updateOperationPreview();
  // Queues a render of a snapshot of `operation`; with an image, the session's starting picture is
  // first rebuilt from it. Replaces a request that has not started rendering.
  void enqueueOperation(const KLEditOperation& operation, gfx::ImageRef originalImage);
  // Runs the main run loop until the requested preview renders are installed.
  void waitOnPreview();
  // Ends the session. Commit: the latest parameters are rendered if they were not yet, applyFinal()
  // runs on the preview, and a copy of the operation joins the model's history. Cancel: the preview
  // is restored to what it was when the session began. No render of the session is installed later.
  void endOperationPreviewAndCommit(bool commit);
  KLEditOperation* previewOperation() const { return previewOperation_.get(); }

  void undoWithTarget(EditCallback callback);
  void redoWithTarget(EditCallback callback);

  // Both threads end after their current job; no undo or redo is started afterwards.
  void stop();

  // An image of the current preview; null before the first setViewSize or preview session.
  gfx::ImageRef copyImage() const;
  gfx::Size size() const;
  gfx::Size originalSize() const { return imageEditor_->size(); }
  float scale() const { return scale_; }
  // $XDG_DATA_HOME/KLMobile/Edit, created when missing; empty when it cannot be created.
  static std::string editingFolderPath();
  static std::string originalImagePath();

  void addDelegate(KLImageEditorProxyDelegate* delegate);
  void removeDelegate(KLImageEditorProxyDelegate* delegate);
  // Tells every delegate; from another thread the call is posted to the main thread.
  void imageEditorProxyDidUpdate();

 private:
  struct PreviewSession;
  struct EditQueue;
  struct EditWork;
  enum class EditAction { Undo, Redo };
  struct EditRequest {
    EditAction action;
    EditCallback callback;
  };
  // The step handed to the edit thread, and what it was planned against.
  struct EditInFlight {
    EditRequest request;
    size_t fromIndex = 0;
    uint64_t revision = 0;
    uint64_t contextGeneration = 0;
    std::optional<std::unique_ptr<KLBitmapContext>> result;  // set once finished, while parked
  };

  void saveOriginal(const KLBitmapContext& context);

  static void runPreviewThread(const std::shared_ptr<PreviewSession>& session);
  static void onOperationFinished(const std::weak_ptr<PreviewSession>& session);
  void installPreviewResult(PreviewSession& session);
  bool previewBusy() const;

  void enqueueEditJob(EditRequest request);
  void dispatchNextEditJob();
  static void runEditThread(const std::shared_ptr<EditQueue>& queue,
                            std::weak_ptr<KLImageEditorProxy*> proxy);
  static std::unique_ptr<KLBitmapContext> performEditWork(EditWork& work);
  void onEditJobFinished(std::unique_ptr<KLBitmapContext> result);
  void settleEditJob();

  void notifyDelegates();

  std::shared_ptr<KLImageEditor> imageEditor_;
  gfx::Size viewSize_;
  bool hasViewSize_ = false;
  float scale_ = 1;
  std::unique_ptr<KLBitmapContext> context_;
  std::unique_ptr<KLBitmapContext> backupContext_;
  // Bumped whenever the preview is rebuilt from the original (a new scale): edits planned before
  // are outdated.
  uint64_t contextGeneration_ = 0;
  // Where the stored original was written and its size; empty when it could not be written.
  std::string savedOriginalPath_;
  gfx::Size savedOriginalSize_;
  std::shared_ptr<KLEditOperation> previewOperation_;
  std::shared_ptr<PreviewSession> previewSession_;
  uint64_t previewRequests_ = 0;
  std::vector<KLImageEditorProxyDelegate*> delegates_;
  bool stopped_ = false;

  std::shared_ptr<EditQueue> editQueue_;
  std::thread editThread_;
  std::deque<EditRequest> editRequests_;
  std::optional<EditInFlight> editInFlight_;

  // Held only by the proxy; tasks posted to the main thread hold a weak reference and do nothing
  // once the proxy is gone.
  std::shared_ptr<KLImageEditorProxy*> self_;
};
