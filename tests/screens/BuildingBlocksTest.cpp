#include <gtest/gtest.h>

#include <QPointer>

#include "Classes/screens/browse/KLAlertViewController.h"
#include "Classes/screens/browse/KLMultiOrientationViewController.h"
#include "Classes/screens/browse/KLNavigationController.h"
#include "Classes/screens/browse/KLOrientation.h"
#include "Classes/screens/browse/KLProgressViewController.h"
#include "Classes/screens/browse/KLRotation.h"
#include "Classes/screens/browse/KLScreenTypes.h"
#include "Classes/screens/browse/KLTableViewCell.h"
#include "Platform/base/NotificationCenter.h"
#include "Platform/ui/Device.h"
#include "Platform/ui/Window.h"
#include "tests/ui/QtTestSupport.h"

namespace {

using namespace std::chrono_literals;

void turnDevice(int reading) { ui::Device::shared().setReading(reading); }

class BuildingBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    klt::qtApp();
    klRegisterScreenTypes();
    window_ = std::make_unique<ui::Window>();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_->quickWindow()));
    KLOrientation::sharedInstance();  // as the root controller does first at start
    turnDevice(1);
  }
  void TearDown() override {
    turnDevice(1);
    klt::waitFor([] { return ui::Animation::running().isEmpty(); });
  }
  std::unique_ptr<ui::Window> window_;
};

// Records the phases of each turn.
class TurningScreen : public KLMultiOrientationViewController {
 public:
  TurningScreen() : KLMultiOrientationViewController(QStringLiteral("PlainScreen")) { setTitle("Turning"); }
  std::vector<std::string> phases;

 protected:
  void animateBeforeOrientation(bool from, bool to, ui::DidStop didStop) override {
    phases.push_back(std::string("before ") + (to ? "portrait" : "landscape"));
    KLMultiOrientationViewController::animateBeforeOrientation(from, to, std::move(didStop));
  }
  void animateDuringOrientation(bool from, bool to, ui::DidStop didStop) override {
    phases.push_back("during");
    // Longer than the view's own turn: the after phase must wait for both.
    ui::Animation::run("duringRotate", 450ms, {}, std::move(didStop));
  }
  void animateAfterOrientation(bool from, bool to, ui::DidStop didStop) override {
    phases.push_back(std::string("after backdrop=") + (backdropView() ? "yes" : "no"));
    KLMultiOrientationViewController::animateAfterOrientation(from, to, std::move(didStop));
  }
};

TEST_F(BuildingBlocks, OrientationKeepsTheLastUprightReading) {
  struct Step {
    int reading;
    int kept;
  } steps[] = {{3, 3}, {5, 3}, {6, 3}, {0, 3}, {2, 2}, {4, 4}, {1, 1}};
  for (const Step& s : steps) {
    turnDevice(s.reading);
    EXPECT_EQ(KLOrientation::sharedInstance().orientation(), s.kept) << "after reading " << s.reading;
  }
}

TEST_F(BuildingBlocks, ATurnRunsItsThreePhasesInOrderAndTheAfterPhaseOnce) {
  QPointer<TurningScreen> shown = new TurningScreen();  // a shown panel owns itself until hidden
  TurningScreen& screen = *shown;
  screen.showModalInView(window_->rootArea());
  ASSERT_TRUE(klt::waitFor([] { return ui::Animation::running().isEmpty(); }));
  turnDevice(3);
  EXPECT_TRUE(screen.isTurning());
  ASSERT_TRUE(klt::waitFor([&] { return !screen.phases.empty() && screen.backdropView(); }));
  ASSERT_TRUE(klt::waitFor([&] { return !screen.isTurning(); }));
  EXPECT_EQ(screen.phases, (std::vector<std::string>{"before landscape", "during", "after backdrop=yes"}));
  EXPECT_EQ(screen.animationsComplete(), 2);
  EXPECT_EQ(screen.backdropView(), nullptr);
  EXPECT_FALSE(screen.isPortrait());
  EXPECT_EQ(screen.view()->rotation(), 90);
  EXPECT_EQ(ui::Device::shared().statusBarOrientation(), 3);
  klt::saveScreenshot(*window_, "blocks-turned-landscape");

  // Face up after landscape keeps the landscape shape and starts no turn.
  screen.phases.clear();
  turnDevice(5);
  klt::spin(50ms);
  EXPECT_TRUE(screen.phases.empty());
  EXPECT_FALSE(screen.isPortraitOrientation());

  // A reading during a turn waits for it to end.
  turnDevice(1);
  turnDevice(4);
  ASSERT_TRUE(klt::waitFor([&] { return !screen.isTurning() && screen.phases.size() == 6; }));
  EXPECT_EQ(screen.phases[0], "before portrait");
  EXPECT_EQ(screen.phases[3], "before landscape");
  EXPECT_EQ(std::count(screen.phases.begin(), screen.phases.end(), "after backdrop=yes"), 2);
  screen.hideModalView();
  ASSERT_TRUE(klt::waitFor([&] { return shown.isNull(); }));
}

TEST_F(BuildingBlocks, WithRotationOffAScreenAnswersPortraitAndIgnoresTurns) {
  TurningScreen screen;
  screen.setAllowRotate(false);
  turnDevice(3);
  klt::spin(50ms);
  EXPECT_TRUE(screen.phases.empty());
  EXPECT_TRUE(screen.isPortraitOrientation());
  struct Case {
    int orientation;
    bool allowed;
  } cases[] = {{1, true}, {2, false}, {3, false}, {4, false}, {5, false}};
  for (const Case& c : cases)
    EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(c.orientation), c.allowed);
  screen.setAllowRotate(true);
  for (const Case& c : cases)
    EXPECT_EQ(screen.shouldAutorotateToInterfaceOrientation(c.orientation), c.orientation <= 4);
}

TEST_F(BuildingBlocks, RotationGeometryByOrientation) {
  const QSizeF screen(320, 480), parent(320, 480);
  struct Case {
    int orientation;
    qreal degrees;
    QSizeF bounds;
    QPointF centre;
  } cases[] = {
      {1, 0, {320, 460}, {160, 250}},
      {2, 180, {320, 460}, {160, 250}},
      {3, 90, {480, 300}, {160, 240}},
      {4, 270, {480, 300}, {160, 240}},
  };
  for (const Case& c : cases) {
    KLRotationGeometry g = klRotationGeometry(c.orientation, screen, parent, 20);
    EXPECT_EQ(g.degrees, c.degrees) << c.orientation;
    EXPECT_EQ(g.bounds, c.bounds) << c.orientation;
    EXPECT_EQ(g.position + QPointF(g.bounds.width() / 2, g.bounds.height() / 2), c.centre) << c.orientation;
  }
}

class RecordingAlertDelegate : public KLAlertViewControllerDelegate {
 public:
  std::vector<int> buttons;
  void alertViewControllerClickedButton(KLAlertViewController&, int index) override {
    buttons.push_back(index);
  }
};

TEST_F(BuildingBlocks, PanelsEndTheirTransitionsAndReleaseThemselves) {
  RecordingAlertDelegate delegate;
  QPointer<KLAlertViewController> alert = new KLAlertViewController();
  alert->setMessageText("Discard the changes to this photo?");
  alert->setCancelText("Cancel");
  alert->setOkText("Discard");
  alert->setDelegate(&delegate);
  alert->showModalInView(window_->rootArea());
  EXPECT_EQ(ui::Transition::runningKeys(window_->modalLayer()), QStringList{"KLFadeIn"});
  ASSERT_TRUE(klt::waitFor([&] { return ui::Transition::runningKeys(window_->modalLayer()).isEmpty(); }));
  klt::saveScreenshot(*window_, "blocks-alert-panel");
  klt::tap(*window_, klt::findItem(window_->modalLayer(), "okButton"));
  EXPECT_EQ(delegate.buttons, std::vector<int>{1});
  EXPECT_EQ(ui::Transition::runningKeys(window_->modalLayer()), QStringList{"KLFadeOut"});
  ASSERT_TRUE(klt::waitFor([&] { return alert.isNull(); }));

  QPointer<KLProgressViewController> progress = new KLProgressViewController();
  progress->setMessage("Saving");
  progress->setAllowRotate(false);
  auto started = std::chrono::steady_clock::now();
  progress->showModalInView(window_->rootArea());
  ASSERT_TRUE(klt::waitFor([&] { return ui::Transition::runningKeys(window_->modalLayer()).isEmpty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 700ms);  // the slow fade
  klt::saveScreenshot(*window_, "blocks-progress-panel");
  progress->hideModalView();
  ASSERT_TRUE(klt::waitFor([&] { return progress.isNull(); }));

  auto* root = new ui::ViewController(QStringLiteral("PlainScreen"));
  root->setTitle("Modal stack");
  QPointer<KLNavigationController> nav = new KLNavigationController(root);
  nav->showModalInView(window_->rootArea());
  EXPECT_EQ(ui::Transition::runningKeys(window_->modalLayer()), QStringList{"KLMoveIn"});
  ASSERT_TRUE(klt::waitFor([&] { return ui::Transition::runningKeys(window_->modalLayer()).isEmpty(); }));
  EXPECT_EQ(nav->view()->y() + nav->view()->height(),
            window_->modalLayer()->height());  // rests on the bottom edge
  klt::saveScreenshot(*window_, "blocks-modal-navigation");
  nav->hideModalView();
  EXPECT_EQ(ui::Transition::runningKeys(window_->modalLayer()), QStringList{"KLMoveOut"});
  ASSERT_TRUE(klt::waitFor([&] { return nav.isNull(); }));
  EXPECT_TRUE(window_->modalLayer()->childItems().isEmpty());
}

TEST_F(BuildingBlocks, TableCellRules) {
  KLTableViewCell cell;
  cell.setTextColor(Qt::gray);
  cell.setSelectedTextColor(Qt::white);
  EXPECT_EQ(cell.currentTextColor(), QColor(Qt::gray));
  cell.setSelected(true);
  EXPECT_EQ(cell.currentTextColor(), QColor(Qt::white));
  EXPECT_TRUE(cell.selectionShown());
  cell.setSelectable(false);
  EXPECT_FALSE(cell.selectionShown());
  EXPECT_FALSE(cell.activityIndicatorVisible());
}

}  // namespace
