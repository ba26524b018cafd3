#pragma once

// The sign-in and sign-up screens' tests: a window of 320 x 480 points with the screens' QML types,
// ways to find, tap and type into what it shows, the alerts on screen, and a screenshot of every
// screen a test visits. A description that fails to load fails the test.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QString>
#include <chrono>
#include <string>

#include "Classes/screens/browse/KLScreenTypes.h"
#include "Platform/ui/AlertView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "tests/ui/QtTestSupport.h"

namespace klt {

class ScreenWindow {
 public:
  ScreenWindow() {
    errorsBefore_ = ui::interfaceErrors().size();
    window_.show();
    window_.quickWindow()->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.quickWindow())) << "keys and focus need an active window";
  }
  ~ScreenWindow() {
    dismissAlerts();
    settle();
    // Panels that released themselves (deleteLater) go now: no loop of ours runs at the top level.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ui::interfaceErrors().mid(errorsBefore_), QStringList())
        << "interface descriptions failed to load";
  }

  ui::Window& window() { return window_; }
  void setRoot(ui::ViewController* root) {
    window_.setRootViewController(root);
    settle();
  }

  // The visible item named name, or nullptr.
  QQuickItem* item(const QString& name) { return findItem(window_.quickWindow()->contentItem(), name); }
  QQuickItem* waitForItem(const QString& name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    QQuickItem* found = nullptr;
    waitFor([&] { return (found = item(name)) != nullptr; }, timeout);
    return found;
  }
  bool waitUntilGone(const QString& name) {
    return waitFor([&] { return item(name) == nullptr; });
  }
  void tapItem(const QString& name) {
    QQuickItem* target = waitForItem(name);
    ASSERT_NE(target, nullptr) << name.toStdString();
    tap(window_, target);
    settle();
  }
  // Focuses the text field named field (its input) and types text into it.
  void typeInto(const QString& field, const QString& text) {
    tapItem(field + "Input");
    QQuickItem* input = item(field + "Input");
    ASSERT_NE(input, nullptr);
    ASSERT_TRUE(waitFor([&] { return input->hasActiveFocus(); })) << field.toStdString();
    typeText(window_, text);
  }
  QString textOf(const QString& name) {
    QQuickItem* found = item(name);
    return found ? found->property("text").toString() : QString();
  }

  // Lets running animations and transitions end and a frame be drawn.
  void settle() {
    EXPECT_TRUE(waitFor([] { return ui::Animation::running().isEmpty(); }, std::chrono::seconds(5)))
        << "still running: " << ui::Animation::running().join(", ").toStdString();
    EXPECT_TRUE(waitFor([this] { return ui::Transition::runningKeys(window_.modalLayer()).isEmpty(); },
                        std::chrono::seconds(5)))
        << "transitions still running: "
        << ui::Transition::runningKeys(window_.modalLayer()).join(", ").toStdString();
    window_.grab();
  }
  void screenshot(const std::string& name) {
    settle();
    saveScreenshot(window_, name);
  }

  // The alert on screen (the oldest shown), or nullptr.
  static ui::AlertView* alert() {
    for (ui::AlertView* a : ui::AlertView::alerts())
      if (a->isVisible()) return a;
    return nullptr;
  }
  ui::AlertView* waitForAlert(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    waitFor([] { return alert() != nullptr; }, timeout);
    return alert();
  }
  // Presses button of the alert on screen and waits until it has closed.
  void dismissAlert(int button = 0) {
    ui::AlertView* shown = alert();
    ASSERT_NE(shown, nullptr) << "no alert on screen";
    QPointer<ui::AlertView> guard(shown);
    shown->clickButton(button);
    ASSERT_TRUE(waitFor([&] { return guard.isNull(); })) << "the alert did not close";
  }
  void dismissAlerts() {
    while (alert()) dismissAlert();
  }

 private:
  static bool startApplication() {
    qtApp();
    klRegisterScreenTypes();
    return true;
  }
  bool started_ = startApplication();  // before the window
  ui::Window window_{QSize(320, 480)};
  qsizetype errorsBefore_ = 0;
};

}  // namespace klt
