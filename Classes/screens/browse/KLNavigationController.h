#pragma once

// The navigation stack of every list screen; it can be shown modally (move in from the top,
// "KLMoveIn"; reveal towards the bottom, "KLMoveOut") and keeps itself alive until hidden.

#include <QtQml/qqmlregistration.h>

#include "Platform/ui/NavigationController.h"

class KLNavigationController : public ui::NavigationController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
 public:
  explicit KLNavigationController(ui::ViewController* root, QObject* parent = nullptr);

  void showModalInView(QQuickItem* inView);
  void hideModalView();
  bool isShownModally() const { return shownModally_; }

 private:
  bool shownModally_ = false;
};
