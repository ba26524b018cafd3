#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/gfx/Image.h"
#include "Platform/ui/PictureBridge.h"
#include "Platform/ui/PictureItem.h"
#include "Platform/ui/PictureProvider.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "tests/ui/QtTestSupport.h"
#include "tests/ui/TouchSimulator.h"

namespace {

using gfx::Orientation;

constexpr QRgb kRed = 0xffff0000, kGreen = 0xff00ff00, kBlue = 0xff0000ff, kWhite = 0xffffffff;

// Stored 4 × 2 pixels: the left half of the top row red, its right half green; the bottom row blue,
// then white.
gfx::ImageRef quadrants(Orientation tag) {
  const QRgb rows[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
  auto pixels = std::make_unique<uint8_t[]>(4 * 2 * 4);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      QRgb c = rows[y][x / 2];
      uint8_t* p = pixels.get() + (y * 4 + x) * 4;
      p[0] = uint8_t(qAlpha(c)), p[1] = uint8_t(qRed(c)), p[2] = uint8_t(qGreen(c)), p[3] = uint8_t(qBlue(c));
    }
  return gfx::Image::create(std::move(pixels), {4, 2, 16, gfx::PixelFormat::Argb32}, tag, true);
}

// The colours an upright picture shows at its four corners, and its upright size, for each tag (from
// the EXIF meaning of the tags, worked out by hand).
struct Upright {
  Orientation tag;
  QSize size;
  QRgb topLeft, topRight, bottomLeft, bottomRight;
};
const std::vector<Upright> kUpright = {
    {Orientation::Up, {4, 2}, kRed, kGreen, kBlue, kWhite},
    {Orientation::UpMirrored, {4, 2}, kGreen, kRed, kWhite, kBlue},
    {Orientation::Down, {4, 2}, kWhite, kBlue, kGreen, kRed},
    {Orientation::DownMirrored, {4, 2}, kBlue, kWhite, kRed, kGreen},
    {Orientation::Right, {2, 4}, kBlue, kRed, kWhite, kGreen},
    {Orientation::Left, {2, 4}, kGreen, kWhite, kRed, kBlue},
    {Orientation::LeftMirrored, {2, 4}, kRed, kBlue, kGreen, kWhite},
    {Orientation::RightMirrored, {2, 4}, kWhite, kGreen, kBlue, kRed},
};

// The one of the four colours a pixel is closest to (a scaled picture is filtered: its colours are
// not exact), or black when it is near none of them.
QRgb nearest(QRgb c) {
  for (QRgb named : {kRed, kGreen, kBlue, kWhite})
    if (std::abs(qRed(c) - qRed(named)) + std::abs(qGreen(c) - qGreen(named)) +
            std::abs(qBlue(c) - qBlue(named)) <
        40)
      return named;
  return 0xff000000;
}

// The colours at the centres of the four quarters of rect in picture.
std::vector<QRgb> corners(const QImage& picture, QRectF rect) {
  std::vector<QRgb> out;
  for (QPointF f : {QPointF(0.25, 0.25), QPointF(0.75, 0.25), QPointF(0.25, 0.75), QPointF(0.75, 0.75)}) {
    QPointF p = rect.topLeft() + QPointF(rect.width() * f.x(), rect.height() * f.y());
    out.push_back(nearest(picture.pixel(int(p.x()), int(p.y()))));
  }
  return out;
}

class PictureItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    klt::qtApp();
    window_ = std::make_unique<ui::Window>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->quickWindow()));
  }
  std::unique_ptr<ui::Window> window_;
};

TEST_F(PictureItemTest, ShowsEveryOrientationUprightAtItsUprightSize) {
  auto* item = new ui::PictureItem(window_->rootArea());
  item->setPosition({10, 10});
  for (const Upright& u : kUpright) {
    SCOPED_TRACE(int(u.tag));
    item->setPicture(quadrants(u.tag));
    EXPECT_EQ(QSizeF(item->implicitWidth(), item->implicitHeight()), QSizeF(u.size));
    item->setSize(QSizeF(u.size) * 40);
    ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
    QImage shown = klt::saveScreenshot(*window_, "PictureItem-orientation-" + std::to_string(int(u.tag)));
    const qreal dpr = shown.devicePixelRatio();
    QRectF rect(item->mapToScene({0, 0}) * dpr, QSizeF(u.size) * 40 * dpr);
    EXPECT_EQ(corners(shown, rect), (std::vector<QRgb>{u.topLeft, u.topRight, u.bottomLeft, u.bottomRight}));
    // The bridge's upright picture for image providers agrees.
    QImage upright = ui::toUprightQImage(*quadrants(u.tag));
    EXPECT_EQ(upright.size(), u.size);
    EXPECT_EQ(corners(upright, QRectF(QPointF(0, 0), QSizeF(u.size))),
              (std::vector<QRgb>{u.topLeft, u.topRight, u.bottomLeft, u.bottomRight}));
  }
  delete item;
}

TEST_F(PictureItemTest, TheTextureIsMadeOncePerPictureNotPerFrameOrResize) {
  auto* item = new ui::PictureItem(window_->rootArea());
  item->setSize({100, 100});
  gfx::ImageRef first = quadrants(Orientation::Up);
  item->setPicture(first);
  ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  EXPECT_EQ(item->textureUploads(), 1);
  // Frames, a new size, a new position, filling, the same picture again: no new texture.
  item->setSize({200, 60});
  ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  item->setPosition({30, 40});
  item->setFill(true);
  item->setPicture(first);
  ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  EXPECT_EQ(item->textureUploads(), 1);
  // Another picture (even with the same pixels) is a new texture, once.
  item->setPicture(first->withOrientation(Orientation::Down));
  ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  ASSERT_TRUE(klt::waitForFrame(window_->quickWindow()));
  EXPECT_EQ(item->textureUploads(), 2);
  delete item;
}

// The way a description shows a controller's picture: a binding to another object's picture
// property (here another item's), followed at every change.
TEST_F(PictureItemTest, ThePictureFollowsABinding) {
  ui::PictureItem holder;
  QQmlComponent component(&ui::engine());
  component.setData(
      "import QtQuick\nimport KLMobile.Platform\nPictureItem { required property PictureItem holder; "
      "picture: holder.picture }",
      QUrl());
  ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
  std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"holder", QVariant::fromValue<QObject*>(&holder)}}));
  auto* item = qobject_cast<ui::PictureItem*>(object.get());
  ASSERT_NE(item, nullptr) << component.errorString().toStdString();
  EXPECT_TRUE(item->picture().isNull());
  holder.setPicture(quadrants(Orientation::Left));
  EXPECT_EQ(item->picture(), holder.picture());
  EXPECT_EQ(item->implicitHeight(), 4);
  // The property is bindable from C++ as well.
  QProperty<int> width;
  width.setBinding([item] { return item->bindablePicture().value().width(); });
  holder.setPicture(quadrants(Orientation::Up));
  EXPECT_EQ(width.value(), 4);
}

// A source that answers when the test says so.
class FakeSource : public ui::PictureSource {
 public:
  struct Asked {
    QString id;
    QSize size;
    Answer answer;
  };
  uint64_t requestPicture(const QString& id, QSize size, Answer answer) override {
    asked[++last] = {id, size, std::move(answer)};
    return last;
  }
  void cancelPicture(uint64_t ticket) override { cancelled.push_back(ticket); }
  std::map<uint64_t, Asked> asked;
  std::vector<uint64_t> cancelled;
  uint64_t last = 0;
};

std::unique_ptr<QQuickItem> image(const QString& source, QQuickItem* parent) {
  QQmlComponent component(&ui::engine());
  component.setData("import QtQuick\nImage { sourceSize: Qt.size(64, 64) }", QUrl());
  auto* item = qobject_cast<QQuickItem*>(component.create());
  EXPECT_NE(item, nullptr) << component.errorString().toStdString();
  item->setParentItem(parent);
  item->setProperty("source", source);
  return std::unique_ptr<QQuickItem>(item);
}

enum ImageStatus { Null, Ready, Loading, Error };

TEST_F(PictureItemTest, ImagesAskTheSourceAndShowItsAnswerUpright) {
  FakeSource source;
  ui::PictureProvider provider(ui::engine(), "testpictures", source);
  auto shown = image("image://testpictures/album/7", window_->rootArea());
  auto missing = image("image://testpictures/album/8", window_->rootArea());
  ASSERT_TRUE(klt::waitFor([&] { return source.asked.size() == 2; }));
  std::map<QString, uint64_t> ticket;
  for (auto& [t, asked] : source.asked) ticket[asked.id] = t;
  EXPECT_EQ(source.asked[ticket["album/7"]].size, QSize(64, 64));
  EXPECT_EQ(shown->property("status").toInt(), Loading);
  source.asked[ticket["album/7"]].answer(quadrants(Orientation::Right));
  source.asked[ticket["album/8"]].answer(nullptr);
  ASSERT_TRUE(klt::waitFor([&] { return shown->property("status").toInt() == Ready; }));
  EXPECT_EQ(shown->property("implicitWidth").toInt(), 2);
  EXPECT_EQ(shown->property("implicitHeight").toInt(), 4);
  ASSERT_TRUE(klt::waitFor([&] { return missing->property("status").toInt() == Error; }));
}

TEST_F(PictureItemTest, AnImageThatMovesOnBeforeTheAnswerCancelsItsRequest) {
  FakeSource source;
  auto provider = std::make_unique<ui::PictureProvider>(ui::engine(), "testpictures", source);
  auto item = image("image://testpictures/a", window_->rootArea());
  ASSERT_TRUE(klt::waitFor([&] { return source.asked.size() == 1; }));
  const uint64_t first = source.asked.begin()->first;
  item->setProperty("source", "image://testpictures/b");
  ASSERT_TRUE(klt::waitFor([&] { return source.cancelled.size() == 1 && source.asked.size() == 2; }));
  EXPECT_EQ(source.cancelled.front(), first);
  // The late answer to the cancelled request changes nothing; the new one shows.
  source.asked[first].answer(quadrants(Orientation::Up));
  source.asked.rbegin()->second.answer(quadrants(Orientation::Left));
  ASSERT_TRUE(klt::waitFor([&] { return item->property("status").toInt() == Ready; }));
  EXPECT_EQ(item->property("implicitWidth").toInt(), 2);
  // Once the provider is gone, an answer for a request still out is harmless.
  item->setProperty("source", "image://testpictures/c");
  ASSERT_TRUE(klt::waitFor([&] { return source.asked.size() == 3; }));
  item.reset();
  provider.reset();
  source.asked.rbegin()->second.answer(quadrants(Orientation::Up));
  klt::spin(std::chrono::milliseconds(50));
}

}  // namespace
