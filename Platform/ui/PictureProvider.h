#pragma once

// Pictures of the stores for the descriptions: `Image { source: "image://NAME/ID" }` asks a
// PictureSource (which the stores' side implements: the grid's thumbnails, the pager's photos) for
// the picture ID, on the main thread; the picture shows when its answer comes, upright by its
// orientation tag. An Image that goes away or changes its source before the answer cancels the
// request.
//
//   ui::PictureProvider thumbnails(ui::engine(), "thumbnails", source);   // image://thumbnails/...

#include <QQmlEngine>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/gfx/Image.h"

namespace ui {

class PictureSource {
 public:
  using Answer = std::function<void(gfx::ImageRef picture)>;
  virtual ~PictureSource() = default;

  // Main thread. Asks for the picture named id, at about requestedSize pixels (empty: the source's
  // own size). answer is called once, on the main thread, with the picture or nullptr when there is
  // none; it may be called before this returns. Returns a ticket for cancelPicture.
  virtual uint64_t requestPicture(const QString& id, QSize requestedSize, Answer answer) = 0;
  // Main thread. The picture is no longer wanted; an answer that still comes is dropped.
  virtual void cancelPicture(uint64_t ticket) = 0;
};

// Registers source with engine as the image provider NAME for its life (not owned; it outlives this).
class PictureProvider {
 public:
  PictureProvider(QQmlEngine& engine, const QString& name, PictureSource& source);
  // Requests not yet handed to the source get no picture; those it holds are still answered.
  ~PictureProvider();

  PictureProvider(const PictureProvider&) = delete;
  PictureProvider& operator=(const PictureProvider&) = delete;

  struct Link;

 private:
  QQmlEngine& engine_;
  QString name_;
  std::shared_ptr<Link> link_;
};

}  // namespace ui
