#include "Platform/ui/Window.h"

#include <QKeyEvent>
#include <QQuickItem>

#include "Platform/base/NotificationCenter.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Device.h"
#include "Platform/ui/DropCloth.h"
#include "Platform/ui/ViewController.h"

namespace ui {

namespace {
Window*& mainWindow() {
  static Window* window = nullptr;
  return window;
}

// An item that keeps its size equal to its parent's.
QQuickItem* fillingItem(QQuickItem* parent, qreal top, qreal z) {
  auto* item = new QQuickItem(parent);
  item->setZ(z);
  auto layout = [item, parent, top] {
    item->setPosition({0, top});
    item->setSize({parent->width(), std::max<qreal>(0, parent->height() - top)});
  };
  QObject::connect(parent, &QQuickItem::widthChanged, item, layout);
  QObject::connect(parent, &QQuickItem::heightChanged, item, layout);
  layout();
  return item;
}
}  // namespace

Window::Window(QSize points) : window_(std::make_unique<QQuickWindow>()) {
  window_->setMinimumSize(kMinimumSize);
  window_->resize(points.expandedTo(kMinimumSize));
  window_->setTitle(QStringLiteral("KLMobile"));
  window_->setColor(Qt::black);
  QQuickItem* content = window_->contentItem();
  statusBar_ = loadInterface(
      QStringLiteral("StatusBar"),
      {{QStringLiteral("device"), QVariant::fromValue(static_cast<QObject*>(&Device::shared()))}});
  statusBar_->setParentItem(content);
  statusBar_->setParent(content);  // goes with the window, as the layers below do
  statusBar_->setHeight(kStatusBarHeight);
  statusBar_->setWidth(content->width());
  connect(content, &QQuickItem::widthChanged, statusBar_,
          [this, content] { statusBar_->setWidth(content->width()); });
  rootArea_ = fillingItem(content, kStatusBarHeight, 0);
  modalLayer_ = fillingItem(content, 0, 10);
  popUpLayer_ = fillingItem(content, 0, 15);
  alertLayer_ = fillingItem(content, 0, 20);
  window_->installEventFilter(this);
  mainWindow() = this;
  // The sensor and the network-activity indicator (which brings up the network library) start once
  // the first frame is on the screen: nothing in it needs them.
  connect(
      window_.get(), &QQuickWindow::frameSwapped, this, [] { Device::shared().start(); },
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));

  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up), [] { Device::shared().setReading(1); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down), [] { Device::shared().setReading(2); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left), [] { Device::shared().setReading(3); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right), [] { Device::shared().setReading(4); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), [] { Device::shared().setReading(5); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), [] { Device::shared().setReading(6); });
  addShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M),
              [] { base::NotificationCenter::shared().post(base::NotificationName::MemoryWarning); });
  onQuit = [] {
    if (Application* app = Application::instance()) app->quit();
  };
  addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] {
    if (onQuit) onQuit();
  });
}

Window::~Window() {
  if (mainWindow() == this) mainWindow() = nullptr;
  if (root_ && root_->isViewLoaded()) root_->view()->setParentItem(nullptr);
  window_->removeEventFilter(this);
}

Window* Window::main() { return mainWindow(); }

Window* Window::of(QQuickItem* item) {
  // One window per process: an item not yet shown anywhere belongs to it too.
  Window* w = mainWindow();
  if (w && item && item->window() && item->window() != w->quickWindow()) return nullptr;
  return w;
}

void Window::setRootViewController(ViewController* controller) {
  if (root_ && root_->isViewLoaded()) root_->view()->setParentItem(nullptr);
  root_ = controller;
  if (controller) controller->placeView(rootArea_);
}

DropCloth* Window::addDropCloth(std::function<void(QPointF windowPoint)> touched) {
  auto* cloth = new DropCloth(std::move(touched));
  fillParent(cloth, popUpLayer_);
  return cloth;
}

void Window::show() { window_->show(); }

QImage Window::grab() { return window_->grabWindow(); }

int Window::addShortcut(const QKeySequence& keys, std::function<void()> action) {
  int id = nextShortcutId_++;
  shortcuts_.push_back({id, keys, std::move(action)});
  return id;
}

void Window::removeShortcut(int id) {
  std::erase_if(shortcuts_, [id](const Shortcut& s) { return s.id == id; });
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QKeySequence pressed(key->keyCombination());
    for (auto it = shortcuts_.rbegin(); it != shortcuts_.rend(); ++it)
      if (it->keys == pressed) {
        auto action = it->action;  // the action may add or remove shortcuts
        action();
        return true;
      }
  }
  if (watched == window_.get() && event->type() == QEvent::Close) emit closed();
  return QObject::eventFilter(watched, event);
}

}  // namespace ui
