// Registry entries of the engine's own types: what the engine offers game code.
#include <cmath>

#include "engine/application.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "engine/time.h"
#include "engine/transform.h"
#include "engine/world/mesh.h"

namespace hotshell {

namespace {

// Turns a name given by a script into its registry entry. It throws for an unknown name and for a
// registered type that is no component, so callers can use the result without a null test.
const TypeInfo& ComponentType(const std::string& name) {
  const TypeInfo* t = Registry::Main().Find(name);
  if (!t || !t->isComponent) throw ReflectionError("no component type named " + name);
  return *t;
}

// Shared by the GetComponent methods of GameObject and Component. A misspelt type name throws from
// ComponentType rather than looking like a component the object lacks.
Component* GetComponentNamed(GameObject& g, std::string type) { return g.GetComponent(ComponentType(type)); }

// Scripts set these from outside: values that would corrupt the clock or name no layer are refused.
void SetLayerChecked(GameObject& go, int layer) { go.layer(CheckedRange(layer, 0, Layers::kCount - 1)); }

// Passes a lower bound of 0 and no upper one. The timeScale property below uses this as its
// setter, so script writes pass the check while native code can call Time::timeScale directly.
void SetTimeScaleChecked(float scale) { Time::timeScale(CheckedRange(scale, 0.0f)); }

// Turns a null result of AddComponent into an error that a script can read, so a script call never
// gets null back from here.
Component* AddComponentNamed(GameObject& g, std::string type) {
  Component* c = g.AddComponent(ComponentType(type));
  // Asked only after the add has failed, to choose the message: an object that no longer takes
  // components is the more specific reason, so it is tested before the general one below.
  if (!c && !g.TakesComponents()) throw ReflectionError(type + " cannot be added to " + g.name() + ": it is being destroyed");
  if (!c) throw ReflectionError(type + " cannot be added to an object");
  return c;
}

}  // namespace

// Entries run from base to derived: Object, then Component, then Behaviour and Transform, then
// RectTransform, so a base has its entry by the time a derived type names it. Where a C++ function
// is overloaded or has default arguments, a captureless lambda fixes one signature, and the
// leading + turns it into a plain function pointer whose parameter types can be deduced.
HOTSHELL_REGISTER_TYPES(EngineCoreTypes) {
  registry.AddEnum<Space>("Hotshell.Engine.Space");

  // Getter and setter share the name Object::name, so the explicit <std::string> is what lets the
  // compiler pick the right overload for each. Instantiate is entered twice under one name, with
  // one and with two arguments, because a function pointer does not carry default arguments.
  registry.Type<Object>("Hotshell.Engine.Object", modules::kEngineCore)
      .Property<std::string>("name", &Object::name, &Object::name, false)
      .Method("GetInstanceID", &Object::GetInstanceID)
      .Static("Destroy", &Destroy)
      .Static("DestroyImmediate", &DestroyImmediate)
      .Static("SurviveSceneChanges", &SurviveSceneChanges)
      .Static("Instantiate", +[](std::shared_ptr<Template> t) { return Instantiate(t); })
      .Static("Instantiate", +[](std::shared_ptr<Template> t, Transform* parent) { return Instantiate(t, parent); });
  // GetComponent goes through the owning object, so asking any component gives the same answer as
  // asking its GameObject.
  registry.Component<Component, Object>("Hotshell.Engine.Component", modules::kEngineCore)
      .NotAddable()
      .ReadOnly("gameObject", &Component::gameObject)
      .ReadOnly("transform", &Component::transform)
      .ReadOnly("tag", &Component::tag)
      .Method("GetComponent", +[](Component& c, std::string type) { return GetComponentNamed(*c.gameObject(), type); });
  registry.Component<Behaviour, Component>("Hotshell.Engine.Behaviour", modules::kEngineCore)
      .NotAddable()
      .Property<bool>("enabled", &Behaviour::enabled, &Behaviour::enabled, false)
      .ReadOnly("isActiveAndEnabled", &Behaviour::isActiveAndEnabled)
      .Method("StartCoroutine", &Behaviour::StartCoroutine)
      .Method("StopAllCoroutines", &Behaviour::StopAllCoroutines);

  // The layer property needs no explicit value type, since its lambda and SetLayerChecked each
  // have just one signature. Its setter must remain the checked one: scripts can pass any int, and
  // only 0 to Layers::kCount - 1 name a layer.
  registry.Type<GameObject, Object>("Hotshell.Engine.GameObject", modules::kEngineCore)
      .Static("Find", &GameObject::Find)
      .Static("Create", +[](std::string name) { return GameObject::Create(std::move(name)); })
      .Static("Create", +[](std::string name, bool uiObject) { return GameObject::Create(std::move(name), uiObject); })
      .ReadOnly("transform", &GameObject::transform)
      .ReadOnly("activeSelf", &GameObject::activeSelf)
      .ReadOnly("activeInHierarchy", &GameObject::activeInHierarchy)
      .Property("layer", [](GameObject& go) { return go.layer(); }, &SetLayerChecked, false)
      .Property<std::string>("tag", &GameObject::tag, &GameObject::tag, false)
      .Method("SetActive", &GameObject::SetActive)
      .Method("GetComponent", &GetComponentNamed)
      .Method("AddComponent", &AddComponentNamed)
      .Method("SendMessage", &GameObject::SendMessage);

  // Translate, Rotate and SetParent each have a short form, which leaves the remaining arguments
  // to the C++ defaults, and a full form given by member pointer. If a default changes in the C++
  // declaration, the short form follows it without an edit here.
  registry.Component<Transform, Component>("Hotshell.Engine.Transform", modules::kEngineCore)
      .NotAddable()
      .Property<Vector3>("localPosition", &Transform::localPosition, &Transform::localPosition)
      .Property<Quaternion>("localRotation", &Transform::localRotation, &Transform::localRotation)
      .Property<Vector3>("localScale", &Transform::localScale, &Transform::localScale)
      .Property<Vector3>("localEulerAngles", &Transform::localEulerAngles, &Transform::localEulerAngles, false)
      .Property<Vector3>("position", &Transform::position, &Transform::position, false)
      .Property<Quaternion>("rotation", &Transform::rotation, &Transform::rotation, false)
      .Property<Vector3>("eulerAngles", &Transform::eulerAngles, &Transform::eulerAngles, false)
      .ReadOnly("lossyScale", &Transform::lossyScale)
      .ReadOnly("parent", &Transform::parent)
      .ReadOnly("root", &Transform::root)
      .ReadOnly("childCount", &Transform::childCount)
      .Method("Translate", +[](Transform& t, Vector3 delta) { t.Translate(delta); })
      .Method("Translate", &Transform::Translate)
      .Method("Rotate", +[](Transform& t, Vector3 eulerDegrees) { t.Rotate(eulerDegrees); })
      .Method("Rotate", &Transform::Rotate)
      .Method("SetParent", +[](Transform& t, Transform* parent) { t.SetParent(parent); })
      .Method("SetParent", &Transform::SetParent)
      .Method("GetChild", &Transform::GetChild)
      .Method("Find", &Transform::Find)
      .Method("TransformPoint", &Transform::TransformPoint)
      .Method("IsChildOf", &Transform::IsChildOf)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetAsFirstSibling", &Transform::SetAsFirstSibling)
      .Method("SetAsLastSibling", &Transform::SetAsLastSibling);

  // Lists only what the rectangle adds; position, rotation, scale and hierarchy members stand in
  // the Transform entry, its base.
  registry.Component<RectTransform, Transform>("Hotshell.Engine.RectTransform", modules::kEngineCore)
      .NotAddable()
      .Property<Vector2>("anchorMin", &RectTransform::anchorMin, &RectTransform::anchorMin)
      .Property<Vector2>("anchorMax", &RectTransform::anchorMax, &RectTransform::anchorMax)
      .Property<Vector2>("pivot", &RectTransform::pivot, &RectTransform::pivot)
      .Property<Vector3>("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::anchoredPosition3D)
      .Property<Vector2>("anchoredPosition", &RectTransform::anchoredPosition, &RectTransform::anchoredPosition, false)
      .Property<Vector2>("sizeDelta", &RectTransform::sizeDelta, &RectTransform::sizeDelta);

  // Each wrapper pins the script signature to a single string, independent of what further
  // parameters or overloads the native functions have.
  registry.Type<Debug>("Hotshell.Engine.Debug", modules::kEngineCore)
      .Static("Log", +[](std::string message) { Debug::Log(message); })
      .Static("LogWarning", +[](std::string message) { Debug::LogWarning(message); })
      .Static("LogError", +[](std::string message) { Debug::LogError(message); })
      .Static("LogAssertion", +[](std::string message) { Debug::LogAssertion(message); });

  // Only timeScale is given a setter; the clock's other values are registered with a getter alone.
  // Its getter is wrapped because Time::timeScale names both the getter and the setter.
  registry.Type<Time>("Hotshell.Engine.Time", modules::kEngineCore)
      .StaticProperty("deltaTime", &Time::deltaTime)
      .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
      .StaticProperty("time", &Time::time)
      .StaticProperty("timeScale", +[] { return Time::timeScale(); }, &SetTimeScaleChecked)
      .StaticProperty("frameCount", &Time::frameCount)
      .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup);

  // targetFrameRate is the one property here with a setter. Configure, ClearQuit and
  // versionOverride are left out, as are the limits and release keys, so this entry gives scripts
  // no way to them. The version property reads through the override. Quit returns to the script,
  // which then sees isQuitting as true.
  registry.Type<Application>("Hotshell.Engine.Application", modules::kEngineCore)
      .StaticProperty("productName", &Application::productName)
      .StaticProperty("version", &Application::version)
      .StaticProperty("companyName", &Application::companyName)
      .StaticProperty("platformFolder", [] { return std::string(Application::platformFolder()); })
      .StaticProperty("packageDataPath", &Application::packageDataPath)
      .StaticProperty("writableDataPath", &Application::writableDataPath)
      .StaticProperty<int>("targetFrameRate", &Application::targetFrameRate, &Application::targetFrameRate)
      .StaticProperty("isQuitting", &Application::isQuitting)
      .Static("Quit", &Application::Quit);

  registry.Type<Screen>("Hotshell.Engine.Screen", modules::kEngineCore)
      .StaticProperty("width", &Screen::width)
      .StaticProperty("height", &Screen::height)
      .StaticProperty("dpi", &Screen::dpi);

  registry.Type<Resources>("Hotshell.Engine.Resources", modules::kEngineCore)
      .Static("Load", &Resources::Load)
      .Static("LoadMesh", +[](std::string path) {
        // Resources::LoadMesh and KeepForScripts are both inside the try, so a MeshError from
        // either reaches the script as a ReflectionError, the type the other wrappers here throw,
        // with its message kept.
        try {
          return Mesh::KeepForScripts(Resources::LoadMesh(path));
        } catch (const MeshError& e) {
          throw ReflectionError(e.what());
        }
      })
      .Static("UnloadUnusedAssets", &Resources::UnloadUnusedAssets);

  // LoadScene is passed by bare address, which works while it has a single signature; a second
  // overload would make this line ambiguous and call for a wrapper lambda like those above.
  registry.Type<SceneManager>("Hotshell.Engine.SceneManager", modules::kEngineCore)
      .StaticProperty("sceneCount", &SceneManager::sceneCount)
      .Static("LoadScene", &SceneManager::LoadScene);
}

}  // namespace hotshell
