#pragma once

// Showing a panel modally over the window: its view goes into the window's modal layer, centred
// horizontally with its bottom edge on the window's bottom edge, and a keyed transition runs on the
// layer. Hiding runs the hide transition and then takes the view out.

#include <QQuickItem>

#include "Platform/ui/Animation.h"

namespace KLModalPresentation {

// The layer panels are shown in, for a view already in the window (or the main window's).
QQuickItem* layerFor(QQuickItem* inView);
void show(QQuickItem* panelView, QQuickItem* inView, const ui::TransitionSpec& transition);
void hide(QQuickItem* panelView, const ui::TransitionSpec& transition, ui::DidStop removed);

// The keys and durations of the panels' transitions.
extern const ui::TransitionSpec kMoveIn;       // move in from the top, "KLMoveIn"
extern const ui::TransitionSpec kMoveOut;      // reveal towards the bottom, "KLMoveOut"
extern const ui::TransitionSpec kFadeIn;       // "KLFadeIn"
extern const ui::TransitionSpec kFadeOut;      // "KLFadeOut"
extern const ui::TransitionSpec kSlowFadeIn;   // 0.75 s, "KLFadeIn"
extern const ui::TransitionSpec kSlowFadeOut;  // 0.75 s, "KLFadeOut"

}  // namespace KLModalPresentation
