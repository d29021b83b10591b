/*
 * Plain float aggregates passed by value: operators return new values and change no operand.
 * Equality is exact, member by member, so results that differ by rounding compare unequal. Default
 * values are usable as they are: zero vectors, no rotation, opaque white and an empty rectangle.
 */
#pragma once
// Small value types of the engine: vectors, rotations, colours, rectangles.
#include <cmath>

namespace hotshell {

struct Vector2 {
  float x = 0, y = 0;
  friend Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
  friend Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
  friend Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
  friend bool operator==(Vector2, Vector2) = default;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  friend Vector3 operator+(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend Vector3 operator-(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend Vector3 operator*(Vector3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
  friend bool operator==(Vector3, Vector3) = default;
  // Multiplies component by component, to apply a separate factor on each axis.
  static Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  friend bool operator==(Vector4, Vector4) = default;
};

// Unit quaternion. Euler angles are in degrees, applied Z, then X, then Y (roll, pitch, yaw).
struct Quaternion {
  // w starts at 1 because an all-zero quaternion is not a rotation.
  float x = 0, y = 0, z = 0, w = 1;
  friend bool operator==(Quaternion, Quaternion) = default;

  static Quaternion Identity() { return {}; }
  static Quaternion Euler(Vector3 degrees);
  static Quaternion Euler(float x, float y, float z) { return Euler({x, y, z}); }
  Vector3 eulerAngles() const;  // each angle in [0, 360)
  // The right operand acts first: (a * b) * v equals a * (b * v), so swapping the factors
  // generally changes the result.
  friend Quaternion operator*(Quaternion a, Quaternion b);
  friend Vector3 operator*(Quaternion q, Vector3 v);
  // Negating the vector part inverts only a unit quaternion; there is no division by the squared
  // length.
  Quaternion Inverse() const { return {-x, -y, -z, w}; }
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(Color, Color) = default;
  static Color White() { return {1, 1, 1, 1}; }
  static Color Black() { return {0, 0, 0, 1}; }
  static Color Red() { return {1, 0, 0, 1}; }
  static Color Yellow() { return {1, 0.92f, 0.016f, 1}; }
  static Color Green() { return {0, 1, 0, 1}; }
  static Color Clear() { return {0, 0, 0, 0}; }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(Rect, Rect) = default;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  // The left and top edges are inside, xMax and yMax are not: with x 0 and width 10, 0 is
  // contained and 10 is not. Adjoining rectangles therefore do not both claim a point on their
  // shared edge, and a zero or negative size contains nothing.
  bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
};

}  // namespace hotshell
