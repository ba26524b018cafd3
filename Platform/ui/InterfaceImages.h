#pragma once

// The pictures of the interface descriptions by name, "image://ui/images/NAME.png" for the file
// Resources/ui/images/NAME.png. Read in the format their file name ends with and no other: an
// Image given a plain file asks every image plugin Qt has whether it reads the file (and loads them
// all, with their libraries), which costs the first frame several milliseconds for four tab icons.

#include <QQuickImageProvider>
#include <QString>

namespace ui {

class InterfaceImages : public QQuickImageProvider {
 public:
  static constexpr const char* kProviderName = "ui";

  // folder: the folder the names are relative to.
  explicit InterfaceImages(QString folder);

  // A null image (Qt shows nothing and reports the error) for a name that leaves the folder, has
  // no extension, or names no readable picture.
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  QString folder_;
};

}  // namespace ui
