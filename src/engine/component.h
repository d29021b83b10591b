#pragma once
// Components and behaviours. A component lives on exactly one game object, which owns it.
// Behaviour adds the enabled flag, the hooks the frame loop calls, and routines.
#include <memory>
#include <string>

#include "engine/object.h"
#include "engine/routine.h"

namespace hotshell {

class GameObject;
class Transform;
struct TypeInfo;

class Component : public Object {
 public:
  GameObject* gameObject() const { return _gameObject; }
  Transform* transform() const;
  const std::string& name() const override;
  void name(std::string value) override;
  const std::string& tag() const;

  // The registry entry of this component's type (native or defined by a code image).
  const TypeInfo* type() const { return _type; }

 protected:
  // Called by DestroyImmediate before the object is marked dead, for engine-side clean-up.
  virtual void OnRemoved() {}

 private:
  friend class GameObject;
  friend class Behaviour;
  friend class Engine;
  friend class SceneLoader;
  GameObject* _gameObject = nullptr;
  const TypeInfo* _type = nullptr;
  bool _awoken = false;
};

class Behaviour : public Component {
 public:
  ~Behaviour() override;

  bool enabled() const { return _enabled; }
  void enabled(bool value);
  bool isActiveAndEnabled() const;

  // Runs the routine at once up to its first wait; the behaviour owns it from then on.
  void StartCoroutine(Routine routine);
  void StopAllCoroutines();
  size_t RunningCoroutines() const;

  // The hooks. OnGUI runs inside the GUI pass.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnGUI() { _guiEmpty = true; }
  // Whether OnGUI must run in a pass that nothing draws and no input reaches (headless): an OnGUI
  // that only draws and answers input says no, and when every behaviour's does the pass is
  // skipped. An override of OnGUI counts as needed unless it says otherwise; the empty one
  // above is known once it has run.
  virtual bool NeedsUnseenGui() const { return !_guiEmpty; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnApplicationQuit() {}

 private:
  friend class GameObject;
  friend class Engine;
  friend class SceneLoader;
  bool _enabled = true;
  bool _started = false;
  bool _enabledCalled = false;  // OnEnable ran and OnDisable has not
  bool _tracked = false;        // in the frame loop's list
  bool _guiEmpty = false;       // OnGUI is the empty one
};

}  // namespace hotshell
