#pragma once

// The window application: Qt's GUI application with our run loop hosted in it, the QML types of the
// platform layer, the Basic controls style, the device and memory warnings, and the will-terminate
// notification (posted once, when the last window closes, on SIGTERM or SIGINT, or on quit()).
//
// Qt sets the C library's locale from the environment; numbers on the wire, in files and in
// property lists are written and read without a locale, and LC_NUMERIC is put back to "C" here so
// that nothing formatted with printf picks up a decimal comma.

#include <QGuiApplication>
#include <QObject>
#include <memory>

namespace ui {

class MemoryWarnings;
class RunLoopHost;

class Application : public QObject {
  Q_OBJECT
 public:
  // Whether a window can be shown: a display to connect to, or a platform named by QT_QPA_PLATFORM.
  static bool displayAvailable();

  Application(int& argc, char** argv);
  ~Application() override;
  static Application* instance();

  // Runs Qt's event loop until the application quits; returns its exit code.
  int exec();
  // Ends the application (posting the will-terminate notification first). Not base::RunLoop::quit().
  void quit();

  MemoryWarnings& memoryWarnings() const { return *memoryWarnings_; }

 private:
  void postWillTerminate();
  std::unique_ptr<QGuiApplication> app_;
  std::unique_ptr<RunLoopHost> host_;
  std::unique_ptr<MemoryWarnings> memoryWarnings_;
  bool terminating_ = false;
};

// Keeps the platform layer's QML module, "import KLMobile.Platform", in the program (done by Application;
// tests that make their own QGuiApplication call it).
void registerQmlTypes();

}  // namespace ui
