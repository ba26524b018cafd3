#pragma once

// Screen tests: one window application per test program (offscreen, software rendering, the basic
// render loop, so that animations keep real time and frames are deterministic), waiting on
// conditions while Qt's loop (and with it our run loop) runs, and screenshots of every screen a test
// visits, saved as PNG files under build/.../tests/screenshots/.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "Platform/ui/Application.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "tests/support/TestSupport.h"

namespace klt {

// At the end of the program, after the last test: the screens deleted on a later turn go, and the
// QML engine collects its garbage, so that what only its heap still pointed to is freed before the
// leak checker looks.
class QmlEngineTearDown : public ::testing::Environment {
 public:
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::engine().collectGarbage();
  }
};

inline ui::Application& qtApp() {
  static ui::Application* app = [] {
    ::testing::AddGlobalTestEnvironment(new QmlEngineTearDown);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("QSG_RENDER_LOOP", "basic", 1);
    static int argc = 1;
    static char name[] = "klmobile-tests";
    static char* argv[] = {name, nullptr};
    return new ui::Application(argc, argv);
  }();
  return *app;
}

// Runs Qt's loop (and the run loop inside it) until predicate() holds or timeout passes.
inline bool waitFor(const std::function<bool()>& predicate,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  return QTest::qWaitFor(predicate, static_cast<int>(timeout.count()));
}

// Lets Qt run for a while (animations, frames); prefer waitFor with a condition.
inline void spin(std::chrono::milliseconds time) { QTest::qWait(static_cast<int>(time.count())); }

inline std::string screenshotDir() {
  std::string dir = binaryDir() + "/tests/screenshots";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

// Saves what window shows as NAME.png; returns the picture.
inline QImage saveScreenshot(ui::Window& window, const std::string& name) {
  QImage picture = window.grab();
  picture.save(QString::fromStdString(screenshotDir() + "/" + name + ".png"));
  return picture;
}

// The item under root whose objectName is name and that is visible, or nullptr (for tests only).
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (!root) return nullptr;
  if (root->objectName() == name && root->isVisible()) return root;
  for (QQuickItem* child : root->childItems())
    if (QQuickItem* found = findItem(child, name)) return found;
  return nullptr;
}

// Taps the centre of item with the mouse, as a user would.
inline void tap(ui::Window& window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window.quickWindow(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Types text into the focused item, one key at a time.
inline void typeText(ui::Window& window, const QString& text) {
  for (QChar c : text) QTest::keyClick(window.quickWindow(), c.toLatin1());
}

}  // namespace klt
