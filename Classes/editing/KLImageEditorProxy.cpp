#include "Classes/editing/KLImageEditorProxy.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <utility>

#include "Classes/editing/KLGeometryHelpers.h"
#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Assert.h"
#include "Platform/base/Files.h"
#include "Platform/base/MainThread.h"
#include "Platform/base/Paths.h"
#include "Platform/base/RunLoop.h"

namespace {

// The words of the precondition messages.
constexpr std::nullptr_t nil = nullptr;
constexpr bool NO = false;

constexpr gfx::Size kDefaultViewSize{480, 480};
constexpr auto kWaitSlice = std::chrono::milliseconds(300);

// Preview pixels per original pixel for a picture of `size` fitting `view`; never above 1.
float fitScale(gfx::Size view, gfx::Size size) {
  if (!(size.width > 0) || !(size.height > 0)) return 1;
  const double scale = std::min(double(view.width) / size.width, double(view.height) / size.height);
  return scale > 1 ? 1.0f : float(scale);
}

std::unique_ptr<KLBitmapContext> makePreviewContext(const gfx::Image& image, gfx::Size size, float scale) {
  auto context = std::make_unique<KLBitmapContext>(
      // 1600 x 0.3 is 480, not the 481 that rounding up the float product would give.
      gfx::Size{KLScaledLength(size.width, scale), KLScaledLength(size.height, scale)});
  DrawImageInContext(image, *context);
  return context;
}

}  // namespace

// --- What the workers get

// The open preview session; the main thread's. The render requests carry copies of what they need.
struct KLImageEditorProxy::PreviewSession {
  // The preview as it was when the session began, or as rebuilt since; shared with the renders.
  std::shared_ptr<const KLBitmapContext> base;
  float scale = 1;
  // An image the starting picture is to be rebuilt from, until a render has done it.
  gfx::ImageRef rebuildFrom;
  // The latest request's parameters, for the commit. Requests are numbered; the numbers of the
  // latest request, of the latest render delivered and of the render on screen.
  std::unique_ptr<KLEditOperation> latestOperation;
  uint64_t latestNumber = 0;
  uint64_t deliveredNumber = 0;
  uint64_t installedNumber = 0;
};

struct KLImageEditorProxy::EditWork {
  EditAction action = EditAction::Undo;
  bool possible = false;
  // Undo: every operation left in effect; redo: the one to apply.
  std::vector<std::unique_ptr<KLEditOperation>> operations;
  std::unique_ptr<KLBitmapContext> base;  // redo: a copy of the preview
  std::string originalPath;               // undo: the stored original and its size
  gfx::Size originalSize;
  float scale = 1;
};

// --- Life

KLImageEditorProxy::KLImageEditorProxy(std::shared_ptr<KLImageEditor> imageEditor)
    : imageEditor_(std::move(imageEditor)),
      viewSize_(kDefaultViewSize),
      previewWorker_(&KLImageEditorProxy::renderPreview),
      editWorker_(&KLImageEditorProxy::performEditWork) {
  KL_ASSERT_MAIN_THREAD();
  KL_ASSERT(imageEditor_ != nullptr);
  previewWorker_.start();
  editWorker_.start();
}

KLImageEditorProxy::~KLImageEditorProxy() {
  stop();
  // Only the file this proxy wrote: a newer proxy's original under the same name stays.
  if (!savedOriginalPath_.empty() && fileIdentity(savedOriginalPath_) == savedOriginalIdentity_)
    base::files::remove(savedOriginalPath_);
}

std::optional<KLImageEditorProxy::FileIdentity> KLImageEditorProxy::fileIdentity(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_mtim.tv_sec),
                      int64_t(status.st_mtim.tv_nsec)};
}

void KLImageEditorProxy::stop() {
  KL_ASSERT_MAIN_THREAD();
  stopped_ = true;
  previewWorker_.stop();
  editWorker_.stop();
}

// --- The preview and the stored original

void KLImageEditorProxy::setViewSize(gfx::Size size) {
  KL_ASSERT_MAIN_THREAD();
  if (hasViewSize_ && size == viewSize_) return;
  viewSize_ = size;
  hasViewSize_ = true;
  reloadContext();
}

std::unique_ptr<KLBitmapContext> KLImageEditorProxy::contextFromImage(const gfx::Image& image,
                                                                      gfx::Size size) {
  KL_ASSERT_MAIN_THREAD();
  scale_ = fitScale(viewSize_, size);
  return makePreviewContext(image, size, scale_);
}

bool KLImageEditorProxy::reloadContext() {
  KL_ASSERT_MAIN_THREAD();
  if (previewOperation_) KL_ASSERT(NO);
  const gfx::ImageRef& original = imageEditor_->originalImage();
  std::unique_ptr<KLBitmapContext> context;
  const float previousScale = scale_;
  try {
    context = contextFromImage(*original, original->size());
    saveOriginal(*context);
    for (const KLEditOperation* operation : imageEditor_->operations()) {
      auto own = operation->copy();
      own->apply(*context, scale_);
      own->applyFinal(*context, scale_);
    }
  } catch (const std::bad_alloc&) {
    scale_ = previousScale;
    return false;  // the preview stays as it was
  }
  context_ = std::move(context);
  ++contextGeneration_;
  imageEditorProxyDidUpdate();
  return true;
}

void KLImageEditorProxy::saveOriginal(const KLBitmapContext& context) {
  const std::string path = originalImagePath();
  if (!path.empty() && context.save(path)) {
    savedOriginalPath_ = path;
    savedOriginalSize_ = context.size();
    savedOriginalIdentity_ = fileIdentity(path);
  } else {
    savedOriginalPath_.clear();
  }
}

std::string KLImageEditorProxy::editingFolderPath() {
  const std::string folder =
      base::paths::join(base::paths::join(base::paths::dataHome(), base::paths::kAppFolder), "Edit");
  return base::files::createDirectories(folder) ? folder : std::string();
}

std::string KLImageEditorProxy::originalImagePath() {
  const std::string folder = editingFolderPath();
  return folder.empty() ? folder : base::paths::join(folder, "Original.rbmp");
}

gfx::ImageRef KLImageEditorProxy::copyImage() const {
  KL_ASSERT_MAIN_THREAD();
  return context_ ? context_->copyImage() : nullptr;
}

gfx::Size KLImageEditorProxy::size() const {
  KL_ASSERT_MAIN_THREAD();
  return context_ ? context_->size() : gfx::Size{};
}

// --- Preview sessions

void KLImageEditorProxy::beginOperationPreview(std::shared_ptr<KLEditOperation> operation) {
  KL_ASSERT_MAIN_THREAD();
  const KLEditOperation* _previewOperation = previewOperation_.get();
  KL_ASSERT(_previewOperation == nil);
  KL_ASSERT(operation != nullptr);
  if (!context_ && !reloadContext()) return;  // no preview to start from: memory is short
  auto session = std::make_unique<PreviewSession>();
  session->base = context_->copy();
  session->scale = scale_;
  previewOperation_ = std::move(operation);
  previewSession_ = std::move(session);
  enqueueOperation(*previewOperation_, nullptr);
}

void KLImageEditorProxy::updateOperationPreview() {
  KL_ASSERT_MAIN_THREAD();
  if (previewOperation_) enqueueOperation(*previewOperation_, nullptr);
}

void KLImageEditorProxy::enqueueOperation(const KLEditOperation& operation, gfx::ImageRef originalImage) {
  KL_ASSERT_MAIN_THREAD();
  if (!previewSession_) return;
  PreviewSession& session = *previewSession_;
  if (originalImage) session.rebuildFrom = std::move(originalImage);
  session.latestOperation = operation.copy();
  const uint64_t number = session.latestNumber = ++previewRequests_;
  if (stopped_) return;
  // Until a render has rebuilt the starting picture, every request asks for the rebuild: the one
  // that asked first may be replaced before it starts.
  previewWorker_.schedule(PreviewRequest{session.latestOperation->copy(), session.base, session.scale,
                                         session.rebuildFrom, viewSize_},
                          &session, [this, &session, number](PreviewResult result) {
                            installPreviewResult(session, number, std::move(result));
                            imageEditorProxyDidUpdate();
                          });
}

KLImageEditorProxy::PreviewResult KLImageEditorProxy::renderPreview(PreviewRequest request) {
  PreviewResult result;
  try {
    if (request.rebuildFrom) {
      const gfx::Size size = request.rebuildFrom->size();
      request.scale = fitScale(request.viewSize, size);
      request.base = makePreviewContext(*request.rebuildFrom, size, request.scale);
      result.rebuilt = request.base;
      result.rebuiltScale = request.scale;
      result.rebuiltFrom = std::move(request.rebuildFrom);
    }
    result.picture = request.base->copy();
    request.snapshot->apply(*result.picture, request.scale);
  } catch (const std::bad_alloc&) {
    result.picture.reset();  // nothing to show; the next request or the commit tries again
  }
  return result;
}

void KLImageEditorProxy::installPreviewResult(PreviewSession& session, uint64_t number,
                                              PreviewResult result) {
  session.deliveredNumber = number;
  if (result.rebuilt && result.rebuiltFrom == session.rebuildFrom) {
    session.base = std::move(result.rebuilt);
    session.scale = scale_ = result.rebuiltScale;
    session.rebuildFrom = nullptr;
    // The rebuilt starting picture is the new original: undo replays from it at the new scale, and
    // an undo or redo planned against the old preview is outdated.
    saveOriginal(*session.base);
    ++contextGeneration_;
  }
  if (result.picture) {
    context_ = std::move(result.picture);
    session.installedNumber = number;
  }
}

bool KLImageEditorProxy::previewBusy() const {
  return previewSession_ && !stopped_ && previewSession_->deliveredNumber != previewSession_->latestNumber;
}

void KLImageEditorProxy::waitOnPreview() {
  KL_ASSERT_MAIN_THREAD();
  while (previewBusy()) {
    const PreviewSession* session = previewSession_.get();
    base::RunLoop::main().runUntil([&] { return previewSession_.get() != session || !previewBusy(); },
                                   kWaitSlice);
  }
}

void KLImageEditorProxy::endOperationPreviewAndCommit(bool commit) {
  KL_ASSERT_MAIN_THREAD();
  if (!previewOperation_) return;
  std::unique_ptr<PreviewSession> session = std::move(previewSession_);
  previewWorker_.unschedule(session.get());  // from here on no render of the session is installed
  // Out of memory here, the preview is rebuilt from the history below instead.
  bool pictured = true;
  try {
    if (commit) {
      if (session->installedNumber != session->latestNumber) {
        // The latest parameters were never rendered (still pending when the session ended, or their
        // render failed): render them now, so that the preview shows what joins the history.
        PreviewResult result = renderPreview(PreviewRequest{session->latestOperation->copy(), session->base,
                                                            session->scale, session->rebuildFrom, viewSize_});
        if (result.rebuilt) {
          scale_ = result.rebuiltScale;
          saveOriginal(*result.rebuilt);
          ++contextGeneration_;
        }
        if (result.picture) context_ = std::move(result.picture);
      }
      previewOperation_->applyFinal(*context_, scale_);
    } else {
      context_ = session->base->copy();
    }
  } catch (const std::bad_alloc&) {
    pictured = false;
    context_.reset();
  }
  session.reset();
  std::shared_ptr<KLEditOperation> operation = std::move(previewOperation_);

  base::WeakPtr<KLImageEditorProxy> alive = weakFactory_.getWeakPtr();
  if (commit) {
    imageEditor_->addOperation(operation->copy());
    if (!alive) return;
  }
  if (!pictured) reloadContext();  // left empty while memory is still short; rebuilt on next use
  notifyDelegates();
  if (!alive) return;
  if (editInFlight_ && editInFlight_->result)
    settleEditJob();
  else
    dispatchNextEditJob();
}

// --- Undo and redo

void KLImageEditorProxy::undoWithTarget(EditCallback callback) {
  KL_ASSERT_MAIN_THREAD();
  enqueueEditJob({EditAction::Undo, std::move(callback)});
}

void KLImageEditorProxy::redoWithTarget(EditCallback callback) {
  KL_ASSERT_MAIN_THREAD();
  enqueueEditJob({EditAction::Redo, std::move(callback)});
}

void KLImageEditorProxy::enqueueEditJob(EditRequest request) {
  editRequests_.push_back(std::move(request));
  dispatchNextEditJob();
}

void KLImageEditorProxy::dispatchNextEditJob() {
  if (stopped_ || editInFlight_ || previewOperation_ || editRequests_.empty()) return;
  EditRequest request = std::move(editRequests_.front());
  editRequests_.pop_front();

  const KLImageEditor& model = *imageEditor_;
  EditWork work;
  work.action = request.action;
  work.scale = scale_;
  if (request.action == EditAction::Undo) {
    work.possible = model.canUndo() && context_ && !savedOriginalPath_.empty();
    if (work.possible) {
      work.originalPath = savedOriginalPath_;
      work.originalSize = savedOriginalSize_;
      for (size_t i = 0; i + 1 < model.operationIndex(); ++i)
        work.operations.push_back(model.operationAt(i).copy());
    }
  } else {
    work.possible = model.canRedo() && context_;
    if (work.possible) {
      work.operations.push_back(model.operationAt(model.operationIndex()).copy());
      work.base = context_->copy();
    }
  }
  editInFlight_.emplace(
      EditInFlight{std::move(request), model.operationIndex(), model.revision(), contextGeneration_, {}});
  editWorker_.schedule(std::move(work), this, [this](std::unique_ptr<KLBitmapContext> result) {
    onEditJobFinished(std::move(result));
  });
}

std::unique_ptr<KLBitmapContext> KLImageEditorProxy::performEditWork(EditWork work) {
  if (!work.possible) return nullptr;
  try {
    std::unique_ptr<KLBitmapContext> context;
    if (work.action == EditAction::Undo) {
      // Replay from the stored original; a file that is missing, damaged or not the one this proxy
      // wrote (another size) is a failed undo.
      context = KLBitmapContext::bitmapContextWithPath(work.originalPath).valueOr(nullptr);
      if (!context || context->depth() != 32 || context->size() != work.originalSize) return nullptr;
    } else {
      context = std::move(work.base);
    }
    for (auto& operation : work.operations) {
      operation->apply(*context, work.scale);
      operation->applyFinal(*context, work.scale);
    }
    return context;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void KLImageEditorProxy::onEditJobFinished(std::unique_ptr<KLBitmapContext> result) {
  if (!editInFlight_) return;
  editInFlight_->result = std::move(result);
  if (previewOperation_) return;  // settled when the preview session ends
  settleEditJob();
}

void KLImageEditorProxy::settleEditJob() {
  EditInFlight job = std::move(*editInFlight_);
  editInFlight_.reset();
  KLImageEditor& model = *imageEditor_;
  const bool done = *job.result && model.revision() == job.revision &&
                    model.operationIndex() == job.fromIndex && contextGeneration_ == job.contextGeneration;
  base::WeakPtr<KLImageEditorProxy> alive = weakFactory_.getWeakPtr();
  if (done) {
    context_ = std::move(*job.result);
    if (job.request.action == EditAction::Undo)
      model.undo();
    else
      model.redo();
    if (!alive) return;
  }
  notifyDelegates();
  if (!alive) return;
  job.request.callback(*this, done);
  if (!alive) return;
  dispatchNextEditJob();
}

// --- Delegates

void KLImageEditorProxy::addDelegate(KLImageEditorProxyDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  delegates_.push_back(delegate);
}

void KLImageEditorProxy::removeDelegate(KLImageEditorProxyDelegate* delegate) {
  KL_ASSERT_MAIN_THREAD();
  std::erase(delegates_, delegate);
}

void KLImageEditorProxy::imageEditorProxyDidUpdate() {
  if (base::RunLoop::isMainThread()) {
    notifyDelegates();
    return;
  }
  base::RunLoop::main().post([proxy = weakFactory_.getWeakPtr()] {
    if (KLImageEditorProxy* self = proxy.get()) self->notifyDelegates();
  });
}

void KLImageEditorProxy::notifyDelegates() {
  // A delegate may remove itself or others, or end the proxy, while being told.
  const std::vector<KLImageEditorProxyDelegate*> delegates = delegates_;
  base::WeakPtr<KLImageEditorProxy> alive = weakFactory_.getWeakPtr();
  for (KLImageEditorProxyDelegate* delegate : delegates) {
    if (!alive) return;
    if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end())
      delegate->imageEditorProxyDidUpdate(*this);
  }
}
