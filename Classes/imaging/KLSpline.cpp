#include "Classes/imaging/KLSpline.h"

void KLSpline::addX(float x, float y) {
  if (count_ >= kMaxPoints) return;
  x_[count_] = x;
  y_[count_] = y;
  ++count_;
}

void KLSpline::solve() {
  const int n = count_;
  if (n <= 1) return;
  // h_i = x_i - x_{i-1}, d_i = (y_i - y_{i-1}) / h_i for i = 1 .. n-1
  float h[kMaxPoints] = {}, d[kMaxPoints] = {};
  for (int i = 1; i < n; ++i) {
    h[i] = x_[i] - x_[i - 1];
    d[i] = (y_[i] - y_[i - 1]) / h[i];
  }

  // Starting slopes: weighted means of the neighbouring secants, the ends extrapolated.
  s_[0] = d[1];
  for (int i = 1; i <= n - 2; ++i)
    s_[i] =
        static_cast<float>((double(h[i + 1]) * d[i] + double(h[i]) * d[i + 1]) / (double(h[i]) + h[i + 1]));
  s_[n - 1] = static_cast<float>(2.0 * d[n - 1] - s_[n - 2]);
  s_[0] = static_cast<float>(2.0 * d[1] - s_[1]);
  if (n == 2) return;

  // The natural-spline conditions on the final slopes S.
  e_[0] = 0;
  f_[0] = 0.5f;
  g_[0] = static_cast<float>(0.75 * (double(s_[0]) + s_[1]));
  for (int i = 1; i <= n - 2; ++i) {
    const double span = 2.0 * (double(x_[i + 1]) - x_[i - 1]);
    e_[i] = static_cast<float>(h[i + 1] / span);
    f_[i] = static_cast<float>(h[i] / span);
    g_[i] = static_cast<float>(1.5 * s_[i]);
  }
  e_[n - 1] = 0.5f;
  f_[n - 1] = 0;
  g_[n - 1] = static_cast<float>(0.75 * (double(s_[n - 2]) + s_[n - 1]));

  // Thomas algorithm.
  for (int i = 1; i < n; ++i) {
    const float D = 1 - f_[i - 1] * e_[i];
    if (i < n - 1) f_[i] = f_[i] / D;
    g_[i] = (g_[i] - g_[i - 1] * e_[i]) / D;
  }
  s_[n - 1] = g_[n - 1];
  for (int i = n - 2; i >= 0; --i) {
    g_[i] = g_[i] - f_[i] * g_[i + 1];
    s_[i] = g_[i];
  }
}

float KLSpline::evaluate(float x) const {
  const int n = count_;
  if (n == 0) return x;
  if (x <= x_[0]) return y_[0];
  if (x >= x_[n - 1]) return y_[n - 1];
  int i = 1;
  while (i < n - 1 && !(x <= x_[i])) ++i;  // x < x_{n-1} here, so the last point always stops it
  if (x == x_[i]) return y_[i];
  const float h = x_[i] - x_[i - 1];
  const float t = (x - x_[i - 1]) / h;
  const float u = (x_[i] - x) / h;
  const double left = double(y_[i - 1]) * (2.0 - u + t) + (t * h) * s_[i - 1];
  const double right = double(y_[i]) * (2.0 - t + u) - (u * h) * s_[i];
  return static_cast<float>((u * u) * left + (t * t) * right);
}
