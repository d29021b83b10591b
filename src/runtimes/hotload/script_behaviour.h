#pragma once
// The native component that stands for each instance of a scripted component type.
//
// A component instance is a Lua table (the `self` of its hooks). Its metatable, private to the
// runtime, holds: [1] the userdata of the native ScriptBehaviour, [2] the store of declared
// fields, [3] the class table, [4] the declared fields' kinds. Reading a member looks in the
// declared fields (a destroyed object reads as nil), then the class table, then the native
// behaviour's visible members (gameObject, transform, enabled, StartCoroutine, ...).
#include <lua.hpp>

#include <memory>

#include "engine/component.h"
#include "engine/registry.h"
#include "runtimes/hotload/lua_state.h"
#include "runtimes/hotload/script_class.h"

namespace hotshell::hotload {

inline constexpr int kInstanceBox = 1;
inline constexpr int kInstanceStore = 2;
inline constexpr int kInstanceClass = 3;
inline constexpr int kInstanceKinds = 4;

class ScriptBehaviour final : public Behaviour {
 public:
  explicit ScriptBehaviour(std::shared_ptr<ScriptClass> cls);
  ~ScriptBehaviour() override;

  void Awake() override { StartHook("Awake"); }
  void OnEnable() override { Hook("OnEnable"); }
  void Start() override { StartHook("Start"); }
  void Update() override { Hook("Update", true); }
  void OnGUI() override { Hook("OnGUI", true); }
  bool NeedsUnseenGui() const override { return HasHook("OnGUI"); }  // the game's own code runs
  void OnDisable() override { Hook("OnDisable"); }
  void OnDestroy() override { Hook("OnDestroy"); }
  void OnApplicationQuit() override { Hook("OnApplicationQuit"); }

  const ScriptClass& scriptClass() const { return *_class; }
  bool HasHook(const char* name) const;  // the script's class defines this hook
  // Pushes the instance table when L belongs to this behaviour's state.
  bool PushInstance(lua_State* L) const;
  Value GetField(const DeclaredField& field) const;
  void SetField(const DeclaredField& field, const Value& value);

  // How the behaviour came up: whether Start has run, and the first error its Awake or Start
  // threw (its first line; empty: none). startErrorOrder orders such errors across every
  // behaviour of the process, so the earliest of several (the cause, not a consequence) is
  // found; 0 while there is none.
  bool startRan() const { return _startRan; }
  const std::string& startError() const { return _startError; }
  uint64_t startErrorOrder() const { return _startErrorOrder; }

 private:
  void PushFieldStore(lua_State* L) const;  // pushes the instance, its metatable and its field store

  // Throws ScriptError; the engine logs it at its edge. A per-frame hook is skipped once the
  // frame's scripts have spent the frame budget.
  void Hook(const char* name, bool perFrame = false);
  void StartHook(const char* name);  // Hook, noting the first error
  std::shared_ptr<ScriptClass> _class;
  bool _startRan = false;
  std::string _startError;
  uint64_t _startErrorOrder = 0;
  std::unique_ptr<LuaRef> _instance;  // null when made after its runtime was reset
};

}  // namespace hotshell::hotload
