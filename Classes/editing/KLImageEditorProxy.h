#pragma once
// KLImageEditorProxy: the live, screen-sized picture of a KLImageEditor.
//
// The proxy keeps a preview of the model's result scaled to fit the view size (never enlarged) and
// the preview-sized original in "Original.rbmp" in the editing folder. Two worker threads serve it
// for its whole life:
//
// - The preview worker, a base::LatestRequestWorker, renders the operation of the open preview
//   session (beginOperationPreview to endOperationPreviewAndCommit) onto a copy of the preview as it
//   was when the session began. It renders from snapshot copies of the operation, and a request
//   that has not started yet is replaced by a newer one: only the latest parameters are rendered.
// - The edit worker, a base::WorkerQueue, undoes (replays the operations left in effect onto the
//   stored original) and redoes (applies one more operation to the preview).
//
// The workers only see copies: snapshots, the session's starting picture (shared, never written)
// and the stored original. Everything else is the main thread's, and every public method but
// imageEditorProxyDidUpdate is called there (asserted): the preview is replaced only there,
// delegates and completions are called there, and a worker's result is dropped when the proxy, or
// the preview session it belongs to, is gone by the time it arrives. Undo and redo requests are
// taken one at a time, each planned against the history and preview it finds when its turn comes,
// and never while a preview session is open: a request made meanwhile waits for the session's end,
// and a step that finishes meanwhile is settled when the session ends (a commit in between outdates
// it).
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/editing/KLEditOperation.h"
#include "Classes/editing/KLImageEditor.h"
#include "Classes/imaging/KLBitmapContext.h"
#include "Platform/base/LatestRequestWorker.h"
#include "Platform/base/TargetAction.h"
#include "Platform/base/WeakPtr.h"
#include "Platform/base/WorkerQueue.h"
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

  // Starts both workers.
  explicit KLImageEditorProxy(std::shared_ptr<KLImageEditor> imageEditor);
  // Stops and joins both workers, drops undelivered results and deletes "Original.rbmp" unless another
  // proxy has written it since.
  ~KLImageEditorProxy();
  KLImageEditorProxy(const KLImageEditorProxy&) = delete;
  KLImageEditorProxy& operator=(const KLImageEditorProxy&) = delete;

  KLImageEditor& imageEditor() const { return *imageEditor_; }

  // Stores the size the preview must fit and rebuilds the preview when it differs from the last one.
  void setViewSize(gfx::Size size);
  gfx::Size viewSize() const { return viewSize_; }
  // Rebuilds the preview from the model's original at the scale that fits the view, stores it as
  // "Original.rbmp", then replays the operations in effect. Not during a preview session. False when
  // memory ran short: the preview is then left as it was.
  bool reloadContext();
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

  // Both workers end after their current job; no render, undo or redo is started afterwards.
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
  // A render for the preview worker: a snapshot onto a copy of `base` at `scale`; with rebuildFrom,
  // the starting picture is first rebuilt from that image to fit viewSize.
  struct PreviewRequest {
    std::unique_ptr<KLEditOperation> snapshot;
    std::shared_ptr<const KLBitmapContext> base;
    float scale = 1;
    gfx::ImageRef rebuildFrom;
    gfx::Size viewSize;
  };
  struct PreviewResult {
    std::unique_ptr<KLBitmapContext> picture;  // null when memory ran out
    std::shared_ptr<const KLBitmapContext> rebuilt;
    float rebuiltScale = 1;
    gfx::ImageRef rebuiltFrom;
  };
  struct EditWork;
  enum class EditAction { Undo, Redo };
  struct EditRequest {
    EditAction action;
    EditCallback callback;
  };
  // The step handed to the edit worker, and what it was planned against.
  struct EditInFlight {
    EditRequest request;
    size_t fromIndex = 0;
    uint64_t revision = 0;
    uint64_t contextGeneration = 0;
    std::optional<std::unique_ptr<KLBitmapContext>> result;  // set once finished, while parked
  };

  void saveOriginal(const KLBitmapContext& context);
  // Which file a path names now (device, inode, modification time): to tell the original this proxy
  // wrote from one another proxy wrote later under the same name.
  struct FileIdentity {
    uint64_t device = 0, inode = 0;
    int64_t seconds = 0, nanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };
  static std::optional<FileIdentity> fileIdentity(const std::string& path);

  static PreviewResult renderPreview(PreviewRequest request);
  void installPreviewResult(PreviewSession& session, uint64_t number, PreviewResult result);
  bool previewBusy() const;

  void enqueueEditJob(EditRequest request);
  void dispatchNextEditJob();
  static std::unique_ptr<KLBitmapContext> performEditWork(EditWork work);
  void onEditJobFinished(std::unique_ptr<KLBitmapContext> result);
  void settleEditJob();

  void notifyDelegates();

  std::shared_ptr<KLImageEditor> imageEditor_;
  gfx::Size viewSize_;
  bool hasViewSize_ = false;
  float scale_ = 1;
  std::unique_ptr<KLBitmapContext> context_;
  // Bumped whenever the preview is rebuilt from the original (a new scale): edits planned before
  // are outdated.
  uint64_t contextGeneration_ = 0;
  // Where the stored original was written and its size; empty when it could not be written.
  std::string savedOriginalPath_;
  gfx::Size savedOriginalSize_;
  std::optional<FileIdentity> savedOriginalIdentity_;
  std::shared_ptr<KLEditOperation> previewOperation_;
  std::unique_ptr<PreviewSession> previewSession_;
  uint64_t previewRequests_ = 0;
  std::vector<KLImageEditorProxyDelegate*> delegates_;
  bool stopped_ = false;

  std::deque<EditRequest> editRequests_;
  std::optional<EditInFlight> editInFlight_;

  // Their deliveries call back into the proxy: the workers are members, so that none of them runs
  // once the proxy is gone. The target of a render is its session; of an undo or redo, the proxy.
  base::LatestRequestWorker<PreviewRequest, PreviewResult> previewWorker_;
  base::WorkerQueue<EditWork, std::unique_ptr<KLBitmapContext>> editWorker_;

  base::WeakPtrFactory<KLImageEditorProxy> weakFactory_{this};
};
