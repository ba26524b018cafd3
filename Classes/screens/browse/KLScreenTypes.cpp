#include "Classes/screens/browse/KLScreenTypes.h"

#include "Platform/ui/Application.h"

// Made by qt_add_qml_module for KLMobile.Screens (this library's QML module).
void qml_register_types_KLMobile_Screens();

void klRegisterScreenTypes() {
  ui::registerQmlTypes();
  // The module registers its types when an engine first imports it; naming its registration keeps
  // it in every program that links this static library.
  static void (*const volatile keep)() = &qml_register_types_KLMobile_Screens;
  (void)keep;
}
