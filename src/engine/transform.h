#pragma once
// Transform: position, rotation and scale relative to the parent, and the ordered children.
// RectTransform adds the layout of user-interface objects. The world position, rotation and scale
// are cached and recomputed only after a change above or at the transform, so a deep hierarchy
// costs each query its own step, not a walk to the root.
#include <vector>

#include "engine/component.h"
#include "engine/enum_names.h"
#include "services/math.h"

namespace hotshell {

HOTSHELL_ENUM(Space, World, Self)

class Transform : public Component {
 public:
  Vector3 localPosition() const { return _localPosition; }
  void localPosition(Vector3 v) { _localPosition = v; Invalidate(); }
  Quaternion localRotation() const { return _localRotation; }
  void localRotation(Quaternion q) { _localRotation = q; Invalidate(); }
  Vector3 localScale() const { return _localScale; }
  void localScale(Vector3 v) { _localScale = v; Invalidate(); }
  Vector3 localEulerAngles() const { return _localRotation.eulerAngles(); }
  void localEulerAngles(Vector3 degrees) { localRotation(Quaternion::Euler(degrees)); }

  Vector3 position() const;
  void position(Vector3 world);
  Quaternion rotation() const;
  void rotation(Quaternion world);
  Vector3 eulerAngles() const { return rotation().eulerAngles(); }
  void eulerAngles(Vector3 degrees) { rotation(Quaternion::Euler(degrees)); }
  Vector3 lossyScale() const;
  Vector3 TransformPoint(Vector3 local) const;

  // Moves along the world axes or the transform's own axes.
  void Translate(Vector3 delta, Space relativeTo = Space::Self);
  void Rotate(Vector3 eulerDegrees, Space relativeTo = Space::Self);

  Transform* parent() const;
  // worldPositionStays keeps the world position, rotation and scale as far as possible.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  int childCount() const;
  Transform* GetChild(int index) const;  // nullptr when out of range
  Transform* Find(const std::string& childName) const;  // direct child, or a "a/b" path
  int GetSiblingIndex() const;
  void SetSiblingIndex(int index);
  void SetAsFirstSibling() { SetSiblingIndex(0); }
  void SetAsLastSibling();
  Transform* root() const;
  bool IsChildOf(const Transform* ancestor) const;

 private:
  struct World {
    Vector3 position;
    Quaternion rotation;
    Vector3 scale;
  };
  const World& world() const;  // recomputes the stale ones from the nearest fresh ancestor down
  // Marks this transform and its descendants stale. A stale transform's descendants are stale
  // already (a fresh one was computed after all its ancestors), so the walk stops at those.
  void Invalidate();

  Vector3 _localPosition;
  Quaternion _localRotation;
  Vector3 _localScale{1, 1, 1};
  mutable World _world;
  mutable bool _worldStale = true;
};

class RectTransform : public Transform {
 public:
  Vector2 anchorMin() const { return _anchorMin; }
  void anchorMin(Vector2 v) { _anchorMin = v; }
  Vector2 anchorMax() const { return _anchorMax; }
  void anchorMax(Vector2 v) { _anchorMax = v; }
  Vector2 pivot() const { return _pivot; }
  void pivot(Vector2 v) { _pivot = v; }
  Vector3 anchoredPosition3D() const { return _anchoredPosition; }
  void anchoredPosition3D(Vector3 v) { _anchoredPosition = v; }
  Vector2 anchoredPosition() const { return {_anchoredPosition.x, _anchoredPosition.y}; }
  void anchoredPosition(Vector2 v) { _anchoredPosition.x = v.x, _anchoredPosition.y = v.y; }
  Vector2 sizeDelta() const { return _sizeDelta; }
  void sizeDelta(Vector2 v) { _sizeDelta = v; }

  // The rectangle within a parent rectangle (y up, origin bottom-left), from anchors, pivot,
  // anchored position and size delta.
  Rect RectIn(Rect parentRect) const;

 private:
  Vector2 _anchorMin{0.5f, 0.5f};
  Vector2 _anchorMax{0.5f, 0.5f};
  Vector2 _pivot{0.5f, 0.5f};
  Vector3 _anchoredPosition;
  Vector2 _sizeDelta{100, 100};
};

}  // namespace hotshell
