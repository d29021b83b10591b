#pragma once
// Types a code image defines, and the native component that stands for each instance of a
// scripted component type.
//
// A component instance is a Lua table (the `self` of its hooks). Its metatable, private to the
// runtime, holds: [1] the userdata of the native ScriptBehaviour, [2] the store of declared
// fields, [3] the class table, [4] the declared fields' kinds. Reading a member looks in the
// declared fields (a destroyed object reads as nil), then the class table, then the native
// behaviour's visible members (gameObject, transform, enabled, StartCoroutine, ...).
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/registry.h"
#include "runtimes/hotload/lua_state.h"

namespace hotshell::hotload {

inline constexpr int kInstanceBox = 1;
inline constexpr int kInstanceStore = 2;
inline constexpr int kInstanceClass = 3;
inline constexpr int kInstanceKinds = 4;

// A field a component type declares: fields = { speed = "number", title = {"string", "Kiln"} }.
struct DeclaredField {
  std::string name;
  ValueKind kind = ValueKind::None;
  std::string typeName;  // for object fields naming a type ("Hotshell.Engine.Transform")
  Value initial;
};

class ScriptClass {
 public:
  ScriptClass(LuaState& state, std::string fullName, std::string imageName, bool isComponent, int tableIndex);

  const std::string fullName;
  const std::string imageName;
  const bool isComponent;
  std::vector<DeclaredField> fields;  // by name
  const TypeInfo* info = nullptr;     // the registry entry once the image has run
  LuaRef table;                       // the class table the code image fills in
  std::unique_ptr<LuaRef> kinds;      // declared field name → ValueKind, for instance access

  const DeclaredField* FindField(const std::string& name) const;
  // A declared field's value in its kind; throws ReflectionError naming the field otherwise.
  Value Coerce(const DeclaredField& field, const Value& value) const;
};

class ScriptBehaviour final : public Behaviour {
 public:
  explicit ScriptBehaviour(std::shared_ptr<ScriptClass> cls);
  ~ScriptBehaviour() override;

  void Awake() override { Hook("Awake"); }
  void OnEnable() override { Hook("OnEnable"); }
  void Start() override { Hook("Start"); }
  void Update() override { Hook("Update"); }
  void OnGUI() override { Hook("OnGUI"); }
  void OnDisable() override { Hook("OnDisable"); }
  void OnDestroy() override { Hook("OnDestroy"); }
  void OnApplicationQuit() override { Hook("OnApplicationQuit"); }

  const ScriptClass& scriptClass() const { return *_class; }
  // Pushes the instance table when L belongs to this behaviour's state.
  bool PushInstance(lua_State* L) const;
  Value GetField(const DeclaredField& field) const;
  void SetField(const DeclaredField& field, const Value& value);

 private:
  void Hook(const char* name);  // throws ScriptError; the engine logs it at its edge
  std::shared_ptr<ScriptClass> _class;
  std::unique_ptr<LuaRef> _instance;  // null when made after its runtime was reset
};

// Calls a class method with the self rule of CodeMethod::Invoke; the function is on top of
// the stack and is consumed. Throws ScriptError.
Value CallScriptMethod(lua_State* L, bool takesSelf, Object* target, std::span<const Value> args);
// Whether the function at index names `self` as its first parameter, and its parameter count.
bool TakesSelf(lua_State* L, int index);

// The types one code image defines while its chunk runs.
struct ImageBuilder {
  std::string imageName;
  std::vector<std::shared_ptr<ScriptClass>> classes;
};

// Pushes the module object handed to a code image, and below it the anchor that closes it:
// once the chunk has run, CloseModule makes later definitions an error.
void PushModule(lua_State* L, ImageBuilder& builder);
void CloseModule(lua_State* L, int anchorIndex);

// Enters the image's classes into the registry and the state.
void Seal(LuaState& state, const ImageBuilder& builder);

}  // namespace hotshell::hotload
