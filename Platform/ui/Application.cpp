#include "Platform/ui/Application.h"

#include <QtQml/qqml.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <clocale>
#include <csignal>
#include <cstdlib>

#include "Platform/base/NotificationCenter.h"
#include "Platform/ui/MemoryWarnings.h"
#include "Platform/ui/RunLoopHost.h"

// Made by qt_add_qml_module for KLMobile.Platform.
void qml_register_types_KLMobile_Platform();

namespace ui {

namespace {
Application* current = nullptr;
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool nonEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}
}  // namespace

void registerQmlTypes() {
  // The module registers its types when an engine first imports it. kl_ui is a static library: naming
  // the registration function keeps the module's registration in every program that links it.
  static void (*const volatile keep)() = &qml_register_types_KLMobile_Platform;
  (void)keep;
}

bool Application::displayAvailable() {
  return nonEmpty("QT_QPA_PLATFORM") || nonEmpty("DISPLAY") || nonEmpty("WAYLAND_DISPLAY");
}

Application::Application(int& argc, char** argv) {
  current = this;
  QGuiApplication::setApplicationName(QStringLiteral("KLMobile"));
  QGuiApplication::setOrganizationName(QStringLiteral("KLMobile"));
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  // The controls' style by name: linking the controls library to set it would load that library (and
  // its templates) before the first screen that uses a control.
  qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
  app_ = std::make_unique<QGuiApplication>(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  registerQmlTypes();
  host_ = std::make_unique<RunLoopHost>();
  memoryWarnings_ = std::make_unique<MemoryWarnings>();

  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      char byte;
      [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &byte, 1);
      quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
  }
  connect(app_.get(), &QGuiApplication::lastWindowClosed, this, &Application::quit);
  connect(app_.get(), &QCoreApplication::aboutToQuit, this, &Application::postWillTerminate);
}

Application::~Application() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  host_.reset();
  current = nullptr;
}

Application* Application::instance() { return current; }

int Application::exec() { return app_->exec(); }

void Application::quit() {
  postWillTerminate();
  QCoreApplication::quit();
}

void Application::postWillTerminate() {
  if (terminating_) return;
  terminating_ = true;
  base::NotificationCenter::shared().post(base::NotificationName::WillTerminate);
}

}  // namespace ui
