#pragma once

// Colour stops of a linear or radial gradient. Locations run from 0 (the start point or circle) to
// 1 (the end); between stops the colour is interpolated. Gray gradients are gradients of gray
// colours (Color::gray).

#include <vector>

#include "Platform/gfx/Color.h"

namespace gfx {

struct GradientStop {
  float location = 0;
  Color color;
};

struct Gradient {
  std::vector<GradientStop> stops;  // in increasing location

  static Gradient between(Color start, Color end) { return {{{0, start}, {1, end}}}; }
};

// Whether the end colours continue before the start and after the end (both or neither).
enum class GradientExtend { None, Both };

}  // namespace gfx
