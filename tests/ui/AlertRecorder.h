#pragma once

// For tests of controllers that ask the user something: installed for its life in place of the
// window, it keeps every alert that comes to the front and lets the test press its buttons by title.

#include <gtest/gtest.h>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "Platform/ui/AlertPresenter.h"
#include "Platform/ui/AlertView.h"

namespace klt {

class AlertRecorder : public ui::AlertPresenter {
 public:
  struct Seen {
    QString title, message;
    QStringList buttons;
  };

  AlertRecorder() : installed_(*this) {}

  void present(ui::AlertView& alert) override {
    seen.push_back({alert.title(), alert.message(), alert.buttonTitles()});
    showing_ = &alert;
  }

  // The alert in front, waiting for an answer, or nullptr.
  ui::AlertView* showing() const { return showing_; }

  // Presses the button with this title on the alert in front.
  void press(const QString& button) {
    ASSERT_NE(showing_, nullptr) << "no alert is showing";
    const int index = int(showing_->buttonTitles().indexOf(button));
    ASSERT_GE(index, 0) << "no button " << button.toStdString();
    ui::AlertView* alert = showing_;
    showing_ = nullptr;
    alert->clickButton(index);
  }

  std::vector<Seen> seen;

 private:
  QPointer<ui::AlertView> showing_;
  ui::ScopedAlertPresenter installed_;
};

}  // namespace klt
