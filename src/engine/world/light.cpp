/*
 * Holds the limits on light settings and turns lights into the colour that reaches a point.
 * LightRig::Collect walks the world objects, keeps at most kMaxLights enabled lights and hands
 * each to Add, which copies what At needs. At reads only those copies, so a later change to a
 * light, or to the shared ambient colour a rig copies when constructed, shows only in a new rig.
 */
#include "engine/world/light.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/world/world_objects.h"

namespace hotshell {

namespace {

Color g_ambient{0.25f, 0.25f, 0.28f, 1};

float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

// Scripts' numbers are finite by the time they get here (the bindings check them).
void Light::intensity(float value) { _intensity = std::max(value, 0.0f); }
void Light::range(float value) { _range = std::max(value, 0.0f); }
void Light::spotAngle(float value) { _spotAngle = std::clamp(value, 1.0f, 179.0f); }

Color Light::ambientLight() { return g_ambient; }
void Light::ambientLight(Color value) { g_ambient = value; }

LightRig LightRig::Collect() {
  std::vector<const Light*> lights;
  ForEachWorldObject([&](GameObject& object) {
    for (Component* c : object.GetComponents())
      if (auto* light = dynamic_cast<Light*>(c); light && light->enabled()) lights.push_back(light);
  });
  // Up to the cap every light is kept and At merely sums them, so their order has no effect and
  // the sort is skipped.
  if (lights.size() > kMaxLights) {
    auto weight = [](const Light* l) {
      if (l->type() == LightType::Directional) return std::numeric_limits<float>::infinity();
      const float w = l->intensity() * l->range();
      return w > 0 ? w : 0.0f;  // nan too: the order must stay strict
    };
    std::stable_sort(lights.begin(), lights.end(), [&](const Light* a, const Light* b) { return weight(a) > weight(b); });
    lights.resize(kMaxLights);
  }
  LightRig rig;
  for (const Light* light : lights) rig.Add(*light);
  return rig;
}

void LightRig::Add(const Light& light) {
  const Transform* t = light.transform();
  // Half the cone, in radians. The cosines are taken once here so that At needs no trigonometry:
  // for 30 degrees the light ends 15 degrees from forward and is full within 12.
  const float half = light.spotAngle() * std::numbers::pi_v<float> / 360;
  const Color c = light.color();
  const float k = light.intensity();
  _lights.push_back({light.type(), t->position(), t->rotation() * Vector3{0, 0, 1},
                     {c.r * k, c.g * k, c.b * k, 1}, light.range(), std::cos(half), std::cos(half * 0.8f)});
}

Color LightRig::At(Vector3 p, Vector3 n) const {
  float r = _ambient.r, g = _ambient.g, b = _ambient.b;
  for (const Entry& e : _lights) {
    float amount = 0;
    if (e.type == LightType::Directional) {
      amount = std::max(0.0f, -Dot(n, e.forward));
    } else {
      const Vector3 toLight = e.position - p;
      const float d2 = Dot(toLight, toLight);
      if (!(e.range > 0) || d2 >= e.range * e.range) continue;
      const float d = std::sqrt(d2);
      // A point exactly at the light has no direction to it: l stays zero rather than dividing by
      // zero, and a point light counts there in full.
      const Vector3 l = d > 0 ? toLight * (1 / d) : Vector3{0, 0, 0};
      // Falls smoothly to 0 at the range, where the test above cuts off: at distance 5 of range 10
      // it is 1 - 25/100 = 0.75, squared 0.5625.
      const float fall = 1 - d2 / (e.range * e.range);
      amount = (d > 0 ? std::max(0.0f, Dot(n, l)) : 1.0f) * fall * fall;
      const float facing = -Dot(l, e.forward);  // cosine between the light's forward and the point
      if (e.type == LightType::Spot)
        amount *= std::clamp((facing - e.cosOuter) / std::max(e.cosInner - e.cosOuter, 1e-6f), 0.0f, 1.0f);
      else if (e.type == LightType::Area || e.type == LightType::Disc)
        amount *= std::max(0.0f, facing);
    }
    r += e.color.r * amount, g += e.color.g * amount, b += e.color.b * amount;
  }
  // The sum is not clamped: several lights, or an intensity above 1, can take a channel past 1.
  return {r, g, b, 1};
}

}  // namespace hotshell
