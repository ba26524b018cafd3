#include "Classes/screens/browse/KLModalPresentation.h"

#include <QPointer>

#include "Platform/ui/Window.h"

namespace KLModalPresentation {

using ui::TransitionSide;
using ui::TransitionType;

const ui::TransitionSpec kMoveIn{QStringLiteral("KLMoveIn"), TransitionType::MoveIn, TransitionSide::FromTop};
const ui::TransitionSpec kMoveOut{QStringLiteral("KLMoveOut"), TransitionType::Reveal,
                                  TransitionSide::FromTop};
const ui::TransitionSpec kFadeIn{QStringLiteral("KLFadeIn"), TransitionType::Fade};
const ui::TransitionSpec kFadeOut{QStringLiteral("KLFadeOut"), TransitionType::Fade};
const ui::TransitionSpec kSlowFadeIn{QStringLiteral("KLFadeIn"), TransitionType::Fade,
                                     TransitionSide::FromTop, std::chrono::milliseconds(750)};
const ui::TransitionSpec kSlowFadeOut{QStringLiteral("KLFadeOut"), TransitionType::Fade,
                                      TransitionSide::FromTop, std::chrono::milliseconds(750)};

QQuickItem* layerFor(QQuickItem* inView) {
  ui::Window* window = ui::Window::of(inView);
  return window ? window->modalLayer() : inView;
}

void show(QQuickItem* panelView, QQuickItem* inView, const ui::TransitionSpec& transition) {
  QQuickItem* layer = layerFor(inView);
  panelView->setParentItem(layer);
  panelView->setVisible(true);
  panelView->setOpacity(1);
  if (layer) {
    if (panelView->width() <= 0 || panelView->height() <= 0) panelView->setSize(layer->size());
    panelView->setPosition(
        {(layer->width() - panelView->width()) / 2, layer->height() - panelView->height()});
  }
  ui::Transition::run(layer, panelView, transition, true);
}

void hide(QQuickItem* panelView, const ui::TransitionSpec& transition, ui::DidStop removed) {
  QPointer<QQuickItem> view(panelView);
  QQuickItem* layer = panelView->parentItem();
  ui::Transition::run(layer, panelView, transition, false,
                      [view, removed](const QString& name, bool finished) {
                        if (view) {
                          view->setVisible(false);
                          view->setParentItem(nullptr);
                        }
                        if (removed) removed(name, finished);
                      });
}

}  // namespace KLModalPresentation
