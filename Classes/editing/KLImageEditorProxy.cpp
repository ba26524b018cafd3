#include "Classes/editing/KLImageEditorProxy.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <utility>

#include "Classes/imaging/KLGraphics.h"
#include "Platform/base/Assert.h"
#include "Platform/base/Files.h"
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

// A side scaled in double precision, with the noise of the scale's rounding dropped, so that a side
// meant to be whole stays whole (1600 x 0.3 is 480, not 481 after rounding up).
float scaledSide(float side, float scale) {
  const double length = double(side) * double(scale);
  const double whole = std::round(length);
  return float(std::fabs(length - whole) < 1e-3 ? whole : std::ceil(length));
}

std::unique_ptr<KLBitmapContext> makePreviewContext(const gfx::Image& image, gfx::Size size, float scale) {
  auto context = std::make_unique<KLBitmapContext>(
      gfx::Size{scaledSide(size.width, scale), scaledSide(size.height, scale)});
  DrawImageInContext(image, *context);
  return context;
}

}  // namespace

// --- Shared state of the worker threads

// One preview session. The mutex guards the request and result slots; `base` and `scale` belong to
// the preview thread while it runs and to the main thread after it has been joined; `owner` and
// `installedNumber` are the main thread's.
struct KLImageEditorProxy::PreviewSession {
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
  std::unique_ptr<KLEditOperation> pendingOperation;
  gfx::ImageRef pendingOriginalImage;
  uint64_t pendingNumber = 0;
  uint64_t latestNumber = 0;
  bool rendering = false;
  std::unique_ptr<KLBitmapContext> result;
  uint64_t resultNumber = 0;
  std::unique_ptr<KLBitmapContext> rebuiltBackup;
  float rebuiltScale = 1;

  std::unique_ptr<KLBitmapContext> base;
  float scale = 1;
  gfx::Size viewSize;
  std::thread thread;

  KLImageEditorProxy* owner = nullptr;
  uint64_t installedNumber = 0;

  // Renders a snapshot onto a copy of the starting picture, first rebuilt from `image` when given
  // (then a copy of the new starting picture goes to *rebuilt).
  std::unique_ptr<KLBitmapContext> render(KLEditOperation& snapshot, const gfx::ImageRef& image,
                                          std::unique_ptr<KLBitmapContext>* rebuilt) {
    if (image) {
      scale = fitScale(viewSize, image->size());
      base = makePreviewContext(*image, image->size(), scale);
      *rebuilt = base->copy();
    }
    auto picture = base->copy();
    snapshot.apply(*picture, scale);
    return picture;
  }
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

struct KLImageEditorProxy::EditQueue {
  std::mutex mutex;
  std::condition_variable condition;
  std::deque<EditWork> jobs;
  bool done = false;
};

// --- Life

KLImageEditorProxy::KLImageEditorProxy(std::shared_ptr<KLImageEditor> imageEditor)
    : imageEditor_(std::move(imageEditor)),
      viewSize_(kDefaultViewSize),
      editQueue_(std::make_shared<EditQueue>()),
      self_(std::make_shared<KLImageEditorProxy*>(this)) {
  KL_ASSERT(imageEditor_ != nullptr);
  editThread_ = std::thread(runEditThread, editQueue_, std::weak_ptr<KLImageEditorProxy*>(self_));
}

KLImageEditorProxy::~KLImageEditorProxy() {
  stop();
  if (previewSession_) {
    if (previewSession_->thread.joinable()) previewSession_->thread.join();
    previewSession_->owner = nullptr;
  }
  if (editThread_.joinable()) editThread_.join();
  if (!savedOriginalPath_.empty()) base::files::remove(savedOriginalPath_);
}

void KLImageEditorProxy::stop() {
  stopped_ = true;
  if (previewSession_) {
    {
      std::lock_guard lock(previewSession_->mutex);
      previewSession_->done = true;
    }
    previewSession_->condition.notify_all();
  }
  {
    std::lock_guard lock(editQueue_->mutex);
    editQueue_->done = true;
  }
  editQueue_->condition.notify_all();
}

// --- The preview and the stored original

void KLImageEditorProxy::setViewSize(gfx::Size size) {
  if (hasViewSize_ && size == viewSize_) return;
  viewSize_ = size;
  hasViewSize_ = true;
  reloadContext();
}

std::unique_ptr<KLBitmapContext> KLImageEditorProxy::contextFromImage(const gfx::Image& image,
                                                                      gfx::Size size) {
  scale_ = fitScale(viewSize_, size);
  return makePreviewContext(image, size, scale_);
}

void KLImageEditorProxy::reloadContext() {
  if (previewOperation_) KL_ASSERT(NO);
  const gfx::ImageRef& original = imageEditor_->originalImage();
  auto context = contextFromImage(*original, original->size());
  saveOriginal(*context);
  for (const KLEditOperation* operation : imageEditor_->operations()) {
    auto own = operation->copy();
    own->apply(*context, scale_);
    own->applyFinal(*context, scale_);
  }
  context_ = std::move(context);
  backupContext_.reset();
  ++contextGeneration_;
  imageEditorProxyDidUpdate();
}

void KLImageEditorProxy::saveOriginal(const KLBitmapContext& context) {
  const std::string path = originalImagePath();
  if (!path.empty() && context.save(path)) {
    savedOriginalPath_ = path;
    savedOriginalSize_ = context.size();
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

gfx::ImageRef KLImageEditorProxy::copyImage() const { return context_ ? context_->copyImage() : nullptr; }

gfx::Size KLImageEditorProxy::size() const { return context_ ? context_->size() : gfx::Size{}; }

// --- Preview sessions

void KLImageEditorProxy::beginOperationPreview(std::shared_ptr<KLEditOperation> operation) {
  const KLEditOperation* _previewOperation = previewOperation_.get();
  KL_ASSERT(_previewOperation == nil);
  KL_ASSERT(operation != nullptr);
  if (!context_) reloadContext();
  backupContext_ = context_->copy();
  auto session = std::make_shared<PreviewSession>();
  session->base = context_->copy();
  session->scale = scale_;
  session->viewSize = viewSize_;
  session->owner = this;
  previewOperation_ = std::move(operation);
  previewSession_ = session;
  if (!stopped_) session->thread = std::thread(runPreviewThread, session);
  enqueueOperation(*previewOperation_, nullptr);
}

void KLImageEditorProxy::updateOperationPreview() {
  if (previewOperation_) enqueueOperation(*previewOperation_, nullptr);
}

void KLImageEditorProxy::enqueueOperation(const KLEditOperation& operation, gfx::ImageRef originalImage) {
  if (!previewSession_) return;
  PreviewSession& session = *previewSession_;
  std::unique_ptr<KLEditOperation> snapshot = operation.copy();
  {
    std::lock_guard lock(session.mutex);
    session.pendingOperation.swap(snapshot);
    session.pendingOriginalImage = std::move(originalImage);
    session.pendingNumber = session.latestNumber = ++previewRequests_;
  }
  session.condition.notify_all();
  // The replaced snapshot, if any, is destroyed here, outside the lock.
}

void KLImageEditorProxy::runPreviewThread(const std::shared_ptr<PreviewSession>& session) {
  PreviewSession& s = *session;
  for (;;) {
    std::unique_ptr<KLEditOperation> snapshot;
    gfx::ImageRef image;
    uint64_t number = 0;
    {
      std::unique_lock lock(s.mutex);
      s.condition.wait(lock, [&] { return s.done || s.pendingOperation != nullptr; });
      if (s.done) return;
      snapshot = std::move(s.pendingOperation);
      image = std::move(s.pendingOriginalImage);
      number = s.pendingNumber;
      s.rendering = true;
    }
    std::unique_ptr<KLBitmapContext> picture, rebuilt;
    try {
      picture = s.render(*snapshot, image, &rebuilt);
    } catch (const std::bad_alloc&) {
      picture.reset();  // nothing to show; the next request or the commit tries again
    }
    {
      std::lock_guard lock(s.mutex);
      s.rendering = false;
      if (picture) {
        s.result = std::move(picture);
        s.resultNumber = number;
      }
      if (rebuilt) {
        s.rebuiltBackup = std::move(rebuilt);
        s.rebuiltScale = s.scale;
      }
    }
    base::RunLoop::main().post(
        [weak = std::weak_ptr<PreviewSession>(session)] { onOperationFinished(weak); });
  }
}

void KLImageEditorProxy::onOperationFinished(const std::weak_ptr<PreviewSession>& weak) {
  std::shared_ptr<PreviewSession> session = weak.lock();
  if (!session || !session->owner) return;  // the session has ended
  KLImageEditorProxy& proxy = *session->owner;
  proxy.installPreviewResult(*session);
  proxy.imageEditorProxyDidUpdate();
}

void KLImageEditorProxy::installPreviewResult(PreviewSession& session) {
  std::unique_ptr<KLBitmapContext> result, rebuilt;
  uint64_t number = 0;
  float rebuiltScale = 1;
  {
    std::lock_guard lock(session.mutex);
    result = std::move(session.result);
    number = session.resultNumber;
    rebuilt = std::move(session.rebuiltBackup);
    rebuiltScale = session.rebuiltScale;
  }
  if (rebuilt) {
    backupContext_ = std::move(rebuilt);
    scale_ = rebuiltScale;
  }
  if (result) {
    context_ = std::move(result);
    session.installedNumber = number;
  }
}

bool KLImageEditorProxy::previewBusy() const {
  if (!previewSession_) return false;
  std::lock_guard lock(previewSession_->mutex);
  return previewSession_->pendingOperation || previewSession_->rendering || previewSession_->result ||
         previewSession_->rebuiltBackup;
}

void KLImageEditorProxy::waitOnPreview() {
  while (previewSession_ && previewSession_->thread.joinable() && !stopped_ && previewBusy()) {
    const PreviewSession* session = previewSession_.get();
    base::RunLoop::main().runUntil([&] { return previewSession_.get() != session || !previewBusy(); },
                                   kWaitSlice);
  }
}

void KLImageEditorProxy::endOperationPreviewAndCommit(bool commit) {
  if (!previewOperation_) return;
  std::shared_ptr<PreviewSession> session = previewSession_;
  {
    std::lock_guard lock(session->mutex);
    session->done = true;
  }
  session->condition.notify_all();
  if (session->thread.joinable()) session->thread.join();
  // The thread has ended: the whole session is the main thread's now.
  session->owner = nullptr;
  installPreviewResult(*session);
  if (commit) {
    if (session->installedNumber != session->latestNumber) {
      // The latest parameters were never rendered (still pending when the session ended, or their
      // render failed): render them now, so that the preview shows what joins the history.
      std::unique_ptr<KLEditOperation> snapshot =
          session->pendingOperation ? std::move(session->pendingOperation) : previewOperation_->copy();
      std::unique_ptr<KLBitmapContext> rebuilt;
      context_ = session->render(*snapshot, session->pendingOriginalImage, &rebuilt);
      if (rebuilt) scale_ = session->scale;
    }
    previewOperation_->applyFinal(*context_, scale_);
  } else {
    context_ = std::move(backupContext_);
  }
  backupContext_.reset();
  previewSession_.reset();
  std::shared_ptr<KLEditOperation> operation = std::move(previewOperation_);

  std::weak_ptr<KLImageEditorProxy*> alive = self_;
  if (commit) {
    imageEditor_->addOperation(operation->copy());
    if (alive.expired()) return;
  }
  notifyDelegates();
  if (alive.expired()) return;
  if (editInFlight_ && editInFlight_->result)
    settleEditJob();
  else
    dispatchNextEditJob();
}

// --- Undo and redo

void KLImageEditorProxy::undoWithTarget(EditCallback callback) {
  enqueueEditJob({EditAction::Undo, std::move(callback)});
}

void KLImageEditorProxy::redoWithTarget(EditCallback callback) {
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
  {
    std::lock_guard lock(editQueue_->mutex);
    editQueue_->jobs.push_back(std::move(work));
  }
  editQueue_->condition.notify_all();
}

void KLImageEditorProxy::runEditThread(const std::shared_ptr<EditQueue>& queue,
                                       std::weak_ptr<KLImageEditorProxy*> proxy) {
  for (;;) {
    EditWork work;
    {
      std::unique_lock lock(queue->mutex);
      queue->condition.wait(lock, [&] { return queue->done || !queue->jobs.empty(); });
      if (queue->done) return;
      work = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    auto result = std::make_shared<std::unique_ptr<KLBitmapContext>>(performEditWork(work));
    base::RunLoop::main().post([proxy, result] {
      if (auto self = proxy.lock()) (*self)->onEditJobFinished(std::move(*result));
    });
  }
}

std::unique_ptr<KLBitmapContext> KLImageEditorProxy::performEditWork(EditWork& work) {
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
  std::weak_ptr<KLImageEditorProxy*> alive = self_;
  if (done) {
    context_ = std::move(*job.result);
    backupContext_.reset();
    if (job.request.action == EditAction::Undo)
      model.undo();
    else
      model.redo();
    if (alive.expired()) return;
  }
  notifyDelegates();
  if (alive.expired()) return;
  job.request.callback(*this, done);
  if (alive.expired()) return;
  dispatchNextEditJob();
}

// --- Delegates

void KLImageEditorProxy::addDelegate(KLImageEditorProxyDelegate* delegate) { delegates_.push_back(delegate); }

void KLImageEditorProxy::removeDelegate(KLImageEditorProxyDelegate* delegate) {
  std::erase(delegates_, delegate);
}

void KLImageEditorProxy::imageEditorProxyDidUpdate() {
  if (base::RunLoop::isMainThread()) {
    notifyDelegates();
    return;
  }
  base::RunLoop::main().post([proxy = std::weak_ptr<KLImageEditorProxy*>(self_)] {
    if (auto self = proxy.lock()) (*self)->notifyDelegates();
  });
}

void KLImageEditorProxy::notifyDelegates() {
  // A delegate may remove itself or others, or end the proxy, while being told.
  const std::vector<KLImageEditorProxyDelegate*> delegates = delegates_;
  std::weak_ptr<KLImageEditorProxy*> alive = self_;
  for (KLImageEditorProxyDelegate* delegate : delegates) {
    if (alive.expired()) return;
    if (std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end())
      delegate->imageEditorProxyDidUpdate(*this);
  }
}
