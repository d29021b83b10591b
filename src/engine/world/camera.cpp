/*
 * Keeps a camera's lens values in range and projects world points to screen pixels.
 * WorldToScreenPoint chains WorldToView, which undoes the camera's position and rotation, with
 * ViewToScreen, which scales by PixelsPerUnit and centres the result. allCameras gathers the
 * enabled cameras afresh on each call and orders them by depth.
 */
#include "engine/world/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/game_object.h"
#include "engine/transform.h"
#include "engine/world/world_objects.h"

namespace hotshell {

// Scripts' numbers are finite by the time they get here (the bindings check them).
void Camera::fieldOfView(float degrees) {
  _fieldOfView = std::clamp(degrees, kMinFieldOfView, kMaxFieldOfView);
}
void Camera::orthographicSize(float value) { _orthographicSize = std::max(value, 1e-4f); }
void Camera::nearClipPlane(float value) {
  _near = std::max(value, 0.01f);
  // A near plane raised past the far one pushes it along: near 2000 with far 1000 gives far 2002.
  // Lowering near again does not bring far back.
  _far = std::max(_far, _near * 1.001f);
}
void Camera::farClipPlane(float value) { _far = std::max(value, _near * 1.001f); }

Vector3 Camera::WorldToView(Vector3 world) const {
  const Transform* t = transform();
  return t->rotation().Inverse() * (world - t->position());
}

float Camera::PixelsPerUnit(float viewDepth, int screenHeight) const {
  const float h = static_cast<float>(screenHeight);
  if (_orthographic) return h / (2 * _orthographicSize);
  // Dividing by 360 both halves the angle and turns it into radians: 60 degrees at depth 10 on
  // 1080 rows gives 1080 / (20 × 0.577), about 93.5 pixels.
  const float halfTan = std::tan(_fieldOfView * std::numbers::pi_v<float> / 360);
  return h / (2 * std::max(viewDepth, _near) * halfTan);
}

std::optional<Vector3> Camera::ViewToScreen(Vector3 view, int screenWidth, int screenHeight) const {
  // Written as a negation so that a nan depth is refused too.
  if (!(view.z >= _near)) return std::nullopt;
  const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
  const float scale = PixelsPerUnit(view.z, screenHeight);
  return Vector3{w / 2 + view.x * scale, h / 2 - view.y * scale, view.z};
}

std::optional<Vector3> Camera::WorldToScreenPoint(Vector3 world, int screenWidth, int screenHeight) const {
  return ViewToScreen(WorldToView(world), screenWidth, screenHeight);
}

std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> cameras;
  ForEachWorldObject([&](GameObject& object) {
    for (Component* c : object.GetComponents())
      if (auto* camera = dynamic_cast<Camera*>(c); camera && camera->enabled()) cameras.push_back(camera);
  });
  std::stable_sort(cameras.begin(), cameras.end(), [](const Camera* a, const Camera* b) { return a->depth() < b->depth(); });
  return cameras;
}

}  // namespace hotshell
