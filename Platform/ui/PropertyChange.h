#pragma once

// For controllers' property setters: stores value in field and says whether it changed, so that the
// setter emits its change signal only for a real change.

namespace ui {

template <typename T>
bool assignIfChanged(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace ui
