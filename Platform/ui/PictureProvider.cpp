#include "Platform/ui/PictureProvider.h"

#include <QQuickImageProvider>
#include <mutex>
#include <optional>

#include "Platform/base/Assert.h"
#include "Platform/base/RunLoop.h"
#include "Platform/ui/PictureBridge.h"

namespace ui {

// What the provider's requests share with the owner of the source: the source while it is there.
// Read and written on the main thread only.
struct PictureProvider::Link {
  PictureSource* source = nullptr;
};

namespace {

// One request, shared by the response (Qt's image reader thread), the main thread's request and its
// answer. The response may be deleted at any time after cancel().
struct Request {
  std::mutex mutex;
  class PictureResponse* response = nullptr;  // guarded by mutex; null once the response is gone
  bool cancelled = false;                     // guarded by mutex
  std::optional<uint64_t> ticket;             // main thread only
};

class PictureResponse : public QQuickImageResponse {
 public:
  PictureResponse(std::shared_ptr<PictureProvider::Link> link, const QString& id, QSize requestedSize)
      : request_(std::make_shared<Request>()), link_(std::move(link)) {
    request_->response = this;
    base::RunLoop::main().post([link = link_, request = request_, id, requestedSize] {
      {
        std::lock_guard lock(request->mutex);
        if (request->cancelled) return;
      }
      if (!link->source) {
        finish(*request, nullptr);
        return;
      }
      request->ticket = link->source->requestPicture(
          id, requestedSize, [request](gfx::ImageRef picture) { finish(*request, std::move(picture)); });
    });
  }

  ~PictureResponse() override {
    std::lock_guard lock(request_->mutex);
    request_->response = nullptr;
  }

  QQuickTextureFactory* textureFactory() const override {
    std::lock_guard lock(request_->mutex);
    return QQuickTextureFactory::textureFactoryForImage(image_);
  }
  QString errorString() const override {
    std::lock_guard lock(request_->mutex);
    return error_;
  }

  void cancel() override {
    {
      std::lock_guard lock(request_->mutex);
      if (request_->cancelled) return;
      request_->cancelled = true;
    }
    base::RunLoop::main().post([link = link_, request = request_] {
      if (request->ticket && link->source) link->source->cancelPicture(*request->ticket);
    });
  }

 private:
  // Main thread: the answer reaches the response if it is still there and wanted.
  static void finish(Request& request, gfx::ImageRef picture) {
    // The conversion runs outside the lock; a picture nobody waits for is not converted.
    {
      std::lock_guard lock(request.mutex);
      if (!request.response || request.cancelled) return;
    }
    QImage image = picture ? toUprightQImage(*picture) : QImage();
    std::lock_guard lock(request.mutex);
    PictureResponse* response = request.response;
    if (!response || request.cancelled) return;
    if (image.isNull())
      response->error_ = QStringLiteral("no picture");
    else
      response->image_ = std::move(image);
    // Qt's reader hears this through a queued connection: emitting under the lock is safe.
    emit response->finished();
  }

  std::shared_ptr<Request> request_;
  std::shared_ptr<PictureProvider::Link> link_;
  QImage image_;   // guarded by request_->mutex
  QString error_;  // guarded by request_->mutex
};

class AsyncPictures : public QQuickAsyncImageProvider {
 public:
  explicit AsyncPictures(std::shared_ptr<PictureProvider::Link> link) : link_(std::move(link)) {}

  // Called on Qt's image reader thread.
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requestedSize) override {
    return new PictureResponse(link_, id, requestedSize);
  }

 private:
  std::shared_ptr<PictureProvider::Link> link_;
};

}  // namespace

PictureProvider::PictureProvider(QQmlEngine& engine, const QString& name, PictureSource& source)
    : engine_(engine), name_(name), link_(std::make_shared<Link>()) {
  KL_ASSERT(base::RunLoop::isMainThread());
  link_->source = &source;
  engine_.addImageProvider(name_, new AsyncPictures(link_));
}

PictureProvider::~PictureProvider() {
  KL_ASSERT(base::RunLoop::isMainThread());
  link_->source = nullptr;
  engine_.removeImageProvider(name_);
}

}  // namespace ui
