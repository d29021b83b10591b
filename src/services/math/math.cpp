#include "services/math.h"

#include <numbers>

namespace hotshell {
namespace {
constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 359.9995f) a = 0;  // keep exact round trips of 0 from showing as 360
  return a;
}
}  // namespace

Quaternion operator*(Quaternion a, Quaternion b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
          a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vector3 operator*(Quaternion q, Vector3 v) {
  const Quaternion p{v.x, v.y, v.z, 0};
  const Quaternion r = q * p * q.Inverse();
  return {r.x, r.y, r.z};
}

Quaternion Quaternion::Euler(Vector3 d) {
  auto axis = [](float deg, float ax, float ay, float az) {
    const float h = deg * kDegToRad * 0.5f;
    const float s = std::sin(h);
    return Quaternion{ax * s, ay * s, az * s, std::cos(h)};
  };
  // Z first, then X, then Y: q = qy * qx * qz.
  return axis(d.y, 0, 1, 0) * axis(d.x, 1, 0, 0) * axis(d.z, 0, 0, 1);
}

Vector3 Quaternion::eulerAngles() const {
  // Inverse of Euler() for the Y * X * Z order.
  const float sinX = 2.0f * (w * x - y * z);
  float ex, ey, ez;
  if (std::fabs(sinX) >= 0.99999f) {  // gimbal lock: put all yaw into Y
    ex = std::copysign(90.0f, sinX);
    ey = 2.0f * std::atan2(y, w) * kRadToDeg;
    ez = 0;
  } else {
    ex = std::asin(sinX) * kRadToDeg;
    ey = std::atan2(2.0f * (w * y + x * z), 1.0f - 2.0f * (x * x + y * y)) * kRadToDeg;
    ez = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (x * x + z * z)) * kRadToDeg;
  }
  return {Wrap360(ex), Wrap360(ey), Wrap360(ez)};
}

}  // namespace hotshell
