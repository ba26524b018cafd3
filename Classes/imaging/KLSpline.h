#pragma once

// A natural cubic spline through up to 32 points given in increasing x, evaluated in Hermite form.
// Add the points, call solve(), then evaluate(). Points beyond the 32nd are ignored.
//
// Points not in increasing x give meaningless (but harmless) values; with no points evaluate()
// returns x itself.

class KLSpline {
 public:
  static constexpr int kMaxPoints = 32;

  void addX(float x, float y);
  // Computes the slopes at the points (second derivative continuous inside, zero at both ends).
  void solve();
  // y_0 at and before the first point, y_{n-1} at and after the last.
  float evaluate(float x) const;

  int count() const { return count_; }
  float slope(int i) const { return s_[i]; }

 private:
  float x_[kMaxPoints] = {};
  float y_[kMaxPoints] = {};
  float s_[kMaxPoints] = {};
  // rows of the tridiagonal system: e_i S_{i-1} + S_i + f_i S_{i+1} = g_i
  float e_[kMaxPoints] = {};
  float f_[kMaxPoints] = {};
  float g_[kMaxPoints] = {};
  int count_ = 0;
};
