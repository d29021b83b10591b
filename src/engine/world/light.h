#pragma once
// Light: tints the vertex colours of the meshes it reaches. Lighting is per vertex, in world
// space: a vertex's colour is its own (and its renderer's) times the ambient light plus every
// light's contribution. Without any enabled light in the world, meshes show their own colours.
//   Directional  along the light's forward, everywhere: intensity × max(0, n · −forward)
//   Point        from the light's position within range: intensity × max(0, n · l) × (1 − (d / range)²)²
//   Spot         a point light inside a cone of spotAngle around forward, fading over its outer fifth
//   Area, Disc   a point light that shines only to the front of the light (its forward half-space)
// Shadows are stored and shown, not cast.
#include <vector>

#include "engine/component.h"
#include "engine/enum_names.h"
#include "services/math.h"

namespace hotshell {

HOTSHELL_ENUM(LightType, Spot, Directional, Point, Area, Disc)
HOTSHELL_ENUM(LightShadows, None, Hard, Soft)

class Light : public Behaviour {
 public:
  LightType type() const { return _type; }
  void type(LightType value) { _type = value; }
  Color color() const { return _color; }
  void color(Color value) { _color = value; }
  float intensity() const { return _intensity; }
  void intensity(float value);  // 0 or more
  float range() const { return _range; }
  void range(float value);      // 0 or more
  float spotAngle() const { return _spotAngle; }  // the cone's full angle in degrees
  void spotAngle(float value);  // clamped to 1 .. 179
  LightShadows shadows() const { return _shadows; }
  void shadows(LightShadows value) { _shadows = value; }

  // The light every lit vertex gets besides the lights'.
  static Color ambientLight();
  static void ambientLight(Color value);

 private:
  LightType _type = LightType::Point;
  Color _color = Color::White();
  float _intensity = 1;
  float _range = 10;
  float _spotAngle = 30;
  LightShadows _shadows = LightShadows::None;
};

// The enabled lights of the world at one moment, ready to light many vertices.
class LightRig {
 public:
  // Lights shading the world at once: each costs a pass over every lit vertex, so a scene of
  // thousands would cost seconds a frame. Past it the weakest are left out.
  static constexpr size_t kMaxLights = 8;
  // The enabled lights of world objects in the loaded scenes, up to kMaxLights: directional ones
  // first, then by intensity times range; equal ones in scene order.
  static LightRig Collect();
  void Add(const Light& light);
  bool empty() const { return _lights.empty(); }
  // The light that reaches a world point with a unit normal, ambient included.
  Color At(Vector3 position, Vector3 normal) const;

 private:
  struct Entry {
    LightType type;
    Vector3 position, forward;
    Color color;  // times intensity
    float range, cosOuter, cosInner;
  };
  std::vector<Entry> _lights;
  Color _ambient = Light::ambientLight();
};

}  // namespace hotshell
