#include "Platform/ui/AlertView.h"

#include "Platform/ui/AlertPresenter.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

namespace ui {

namespace {
QList<AlertView*>& queue() {
  static QList<AlertView*> alerts;
  return alerts;
}
const TransitionSpec kFadeIn{QStringLiteral("KLFadeIn"), TransitionType::Fade};
const TransitionSpec kFadeOut{QStringLiteral("KLFadeOut"), TransitionType::Fade};
}  // namespace

AlertView::AlertView(QString title, QString message, QString cancelButton, QStringList otherButtons,
                     Clicked clicked, Style style)
    : title_(std::move(title)),
      message_(std::move(message)),
      hasCancel_(!cancelButton.isEmpty()),
      clicked_(std::move(clicked)),
      style_(style) {
  if (hasCancel_) buttons_.push_back(cancelButton);
  buttons_ += otherButtons;
}

AlertView::~AlertView() {
  removeEscapeShortcut();
  queue().removeAll(this);
  delete view_.data();
}

QList<AlertView*> AlertView::alerts() { return queue(); }

void AlertView::show() {
  if (queue().contains(this)) return;
  queue().push_back(this);
  if (queue().front() == this) present();
}

void AlertView::present() {
  if (AlertPresenter* presenter = alertPresenter()) {
    presenter->present(*this);
    return;
  }
  Window* window = Window::main();
  if (!window) return;
  QQuickItem* layer = window->alertLayer();
  view_ = loadInterface(style_ == Style::Alert ? QStringLiteral("AlertView") : QStringLiteral("ActionSheet"),
                        {{QStringLiteral("controller"), QVariant::fromValue(static_cast<QObject*>(this))}});
  fillParent(view_, layer);
  Transition::run(layer, view_, kFadeIn, true);
  if (hasCancel_) {
    escapeWindow_ = window;
    escapeShortcut_ = window->addShortcut(QKeySequence(Qt::Key_Escape), [this] { clickButton(0); });
  }
}

void AlertView::removeEscapeShortcut() {
  if (escapeWindow_) escapeWindow_->removeShortcut(escapeShortcut_);
  escapeWindow_ = nullptr;
  escapeShortcut_ = 0;
}

void AlertView::clickButton(int index) {
  if (closing_ || index < 0 || index >= buttons_.size()) return;
  closing_ = true;
  removeEscapeShortcut();
  auto finish = [this, index](const QString&, bool) {
    Clicked clicked = std::move(clicked_);
    queue().removeAll(this);
    if (!queue().isEmpty()) queue().front()->present();
    deleteLater();
    if (clicked) clicked(index);
  };
  if (view_ && Window::main())
    Transition::run(Window::main()->alertLayer(), view_, kFadeOut, false, finish);
  else
    finish({}, true);
}

}  // namespace ui
