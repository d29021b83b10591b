// Registry entries of the engine's own component types.
#include "platform/engine/modules.h"
#include "platform/engine/registry.h"
#include "platform/engine/transform.h"

namespace hotshell {

// Entries run from base to derived: Object, Component, Behaviour, Transform, RectTransform. A type
// named as a base here already has its own entry above; keep that order when adding one.
HOTSHELL_REGISTER_TYPES(EngineCoreTypes) {
  // Getter and setter share one name, so &Object::name alone is ambiguous; the explicit
  // <std::string> fixes the parameter types by which the compiler picks each overload. The other
  // Property calls rely on the same thing.
  registry.Type<Object>("Hotshell.Engine.Object", modules::kEngineCore)
      .Property<std::string>("name", &Object::name, &Object::name, false)
      .Method("GetInstanceID", &Object::GetInstanceID);
  registry.Component<Component, Object>("Hotshell.Engine.Component", modules::kEngineCore).NotAddable();
  registry.Component<Behaviour, Component>("Hotshell.Engine.Behaviour", modules::kEngineCore)
      .NotAddable()
      .Property<bool>("enabled", &Behaviour::enabled, &Behaviour::enabled, false)
      .Method("StopAllCoroutines", &Behaviour::StopAllCoroutines);

  // localEulerAngles and position pass false because they are other views of the pose that
  // localRotation and localPosition already hold; those two keep the default. childCount follows
  // from the children, so it has no setter.
  registry.Component<Transform, Component>("Hotshell.Engine.Transform", modules::kEngineCore)
      .NotAddable()
      .Property<Vector3>("localPosition", &Transform::localPosition, &Transform::localPosition)
      .Property<Quaternion>("localRotation", &Transform::localRotation, &Transform::localRotation)
      .Property<Vector3>("localScale", &Transform::localScale, &Transform::localScale)
      .Property<Vector3>("localEulerAngles", &Transform::localEulerAngles, &Transform::localEulerAngles, false)
      .Property<Vector3>("position", &Transform::position, &Transform::position, false)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .ReadOnly("childCount", &Transform::childCount);

  // anchoredPosition is the two-dimensional view of anchoredPosition3D, so it alone passes false
  // here.
  registry.Component<RectTransform, Transform>("Hotshell.Engine.RectTransform", modules::kEngineCore)
      .NotAddable()
      .Property<Vector2>("anchorMin", &RectTransform::anchorMin, &RectTransform::anchorMin)
      .Property<Vector2>("anchorMax", &RectTransform::anchorMax, &RectTransform::anchorMax)
      .Property<Vector2>("pivot", &RectTransform::pivot, &RectTransform::pivot)
      .Property<Vector3>("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::anchoredPosition3D)
      .Property<Vector2>("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::anchoredPosition, false)
      .Property<Vector2>("sizeDelta", &RectTransform::sizeDelta, &RectTransform::sizeDelta);
}

}  // namespace hotshell
