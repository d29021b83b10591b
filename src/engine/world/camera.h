#pragma once
// Camera: a view of the world objects (those with a plain Transform, not a RectTransform). The
// scene renderer draws the world once per enabled camera, lowest depth first, each clearing the
// screen as its clear flags say, beneath the user-interface objects. The camera looks along its
// transform's forward (+z) with +y up; perspective by vertical field of view, or orthographic
// with orthographicSize the half-height of the view in world units.
#include <optional>
#include <vector>

#include "engine/component.h"
#include "engine/enum_names.h"
#include "services/math.h"

namespace hotshell {

HOTSHELL_ENUM(CameraClearFlags, Skybox, SolidColor, Depth, Nothing)

class Camera : public Behaviour {
 public:
  static constexpr float kMinFieldOfView = 1, kMaxFieldOfView = 179;
  // Each camera drawn is a pass over the whole world: past this many, the ones drawn last (the
  // highest depth, on top) are drawn and the rest left out.
  static constexpr size_t kMaxDrawn = 8;

  CameraClearFlags clearFlags() const { return _clearFlags; }
  void clearFlags(CameraClearFlags value) { _clearFlags = value; }
  Color backgroundColor() const { return _backgroundColor; }
  void backgroundColor(Color value) { _backgroundColor = value; }
  float fieldOfView() const { return _fieldOfView; }  // vertical, in degrees
  void fieldOfView(float degrees);                     // clamped to 1 .. 179
  bool orthographic() const { return _orthographic; }
  void orthographic(bool value) { _orthographic = value; }
  float orthographicSize() const { return _orthographicSize; }
  void orthographicSize(float value);  // above 0
  float depth() const { return _depth; }  // drawing order among cameras, lowest first
  void depth(float value) { _depth = value; }
  float nearClipPlane() const { return _near; }
  void nearClipPlane(float value);  // at least 0.01
  float farClipPlane() const { return _far; }
  void farClipPlane(float value);   // beyond the near plane

  // A world point in this camera's view space: x right, y up, z along the view.
  Vector3 WorldToView(Vector3 world) const;
  // A view-space point on a screen of the given size: x, y in pixels (y down), z the view depth.
  // None behind the near plane.
  std::optional<Vector3> ViewToScreen(Vector3 view, int screenWidth, int screenHeight) const;
  std::optional<Vector3> WorldToScreenPoint(Vector3 world, int screenWidth, int screenHeight) const;
  // Screen pixels per world unit at a view depth.
  float PixelsPerUnit(float viewDepth, int screenHeight) const;

  // The enabled cameras of world objects in the loaded scenes, lowest depth first (ties in
  // scene order).
  static std::vector<Camera*> allCameras();

 private:
  CameraClearFlags _clearFlags = CameraClearFlags::Skybox;
  Color _backgroundColor{0.19f, 0.30f, 0.47f, 1};
  float _fieldOfView = 60;
  bool _orthographic = false;
  float _orthographicSize = 5;
  float _depth = 0;
  float _near = 0.3f;
  float _far = 1000;
};

}  // namespace hotshell
