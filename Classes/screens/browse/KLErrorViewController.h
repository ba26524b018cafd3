#pragma once

// Shown in place of the sign-in screen while the service cannot be reached. Try Again asks whoever
// showed it to try the service again; the button stays disabled until that attempt has been answered
// (tryAgainFinished).

#include <QtQml/qqmlregistration.h>

#include <functional>

#include "Platform/ui/ViewController.h"

class KLErrorViewController : public ui::ViewController {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the application")
  Q_PROPERTY(bool tryAgainEnabled READ tryAgainEnabled NOTIFY tryAgainEnabledChanged)
 public:
  explicit KLErrorViewController(QObject* parent = nullptr);

  // Called when the user asks to try again.
  void setTryAgainAction(std::function<void()> action) { tryAgain_ = std::move(action); }
  bool tryAgainEnabled() const { return !trying_; }
  // The attempt started by Try Again failed as well: the button works again.
  void tryAgainFinished();

  Q_INVOKABLE void tryAgain();

 signals:
  void tryAgainEnabledChanged();

 private:
  std::function<void()> tryAgain_;
  bool trying_ = false;
};
