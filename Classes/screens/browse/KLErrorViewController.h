#pragma once

// Shown in place of the sign-in screen while the service cannot be reached; no behaviour of its own.

#include "Platform/ui/ViewController.h"

class KLErrorViewController : public ui::ViewController {
 public:
  explicit KLErrorViewController(QObject* parent = nullptr)
      : ui::ViewController(QStringLiteral("ErrorViewController"), parent) {}
};
