#pragma once
// A 4 × 4 matrix for affine transformations of points (column vectors, row-major storage).
// The GUI layer uses it to scale and move what is drawn after it.
#include <array>

#include "services/math.h"

namespace hotshell {

struct Matrix4x4 {
  // m[row][column]; a point p maps to m × (p, 1).
  std::array<std::array<float, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

  friend bool operator==(const Matrix4x4&, const Matrix4x4&) = default;

  static Matrix4x4 Identity() { return {}; }
  static Matrix4x4 Scale(Vector3 s) {
    Matrix4x4 r;
    r.m[0][0] = s.x, r.m[1][1] = s.y, r.m[2][2] = s.z;
    return r;
  }
  static Matrix4x4 Translate(Vector3 t) {
    Matrix4x4 r;
    r.m[0][3] = t.x, r.m[1][3] = t.y, r.m[2][3] = t.z;
    return r;
  }
  // Translation × rotation × scale.
  static Matrix4x4 TRS(Vector3 t, Quaternion q, Vector3 s) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 r;
    r.m[0] = {(1 - 2 * (y * y + z * z)) * s.x, 2 * (x * y - z * w) * s.y, 2 * (x * z + y * w) * s.z, t.x};
    r.m[1] = {2 * (x * y + z * w) * s.x, (1 - 2 * (x * x + z * z)) * s.y, 2 * (y * z - x * w) * s.z, t.y};
    r.m[2] = {2 * (x * z - y * w) * s.x, 2 * (y * z + x * w) * s.y, (1 - 2 * (x * x + y * y)) * s.z, t.z};
    return r;
  }

  bool isIdentity() const { return *this == Identity(); }

  Vector3 MultiplyPoint(Vector3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
  }
  Vector2 MultiplyPoint(Vector2 p) const {
    const Vector3 r = MultiplyPoint(Vector3{p.x, p.y, 0});
    return {r.x, r.y};
  }

  friend Matrix4x4 operator*(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
        r.m[i][j] = sum;
      }
    return r;
  }
};

}  // namespace hotshell
