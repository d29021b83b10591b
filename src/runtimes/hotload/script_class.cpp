// [SECTION] Declared fields
// [SECTION] Component instances
// [SECTION] Calling class methods
// [SECTION] The module object: defining types
// [SECTION] Sealing an image: registry entries
#include "runtimes/hotload/script_class.h"

#include <algorithm>

#include "runtimes/hotload/bindings.h"
#include "runtimes/hotload/metadata.h"
#include "runtimes/hotload/values.h"

namespace hotshell::hotload {

namespace {
constexpr const char* kBehaviourType = "Hotshell.Engine.Behaviour";

// What a declared field of the kind takes, in messages: an object field takes nil as well.
const char* KindText(ValueKind kind) {
  const ValueKindInfo& info = KindInfo(kind);
  if (kind == ValueKind::Object) return "an object or nil";
  return info.declaredAs ? info.text : info.name;
}

// A value in a field's kind, or nothing. Numbers convert between integer and float where no
// information is lost.
bool CoerceTo(ValueKind kind, const std::string& typeName, const Value& v, Value& out) {
  switch (kind) {
    case ValueKind::Float:
      if (const int64_t* i = std::get_if<int64_t>(&v)) return out = static_cast<double>(*i), true;
      if (std::holds_alternative<double>(v)) return out = v, true;
      return false;
    case ValueKind::Int:
      if (std::holds_alternative<int64_t>(v)) return out = v, true;
      if (const double* d = std::get_if<double>(&v); d && *d == static_cast<double>(static_cast<int64_t>(*d)))
        return out = static_cast<int64_t>(*d), true;
      return false;
    case ValueKind::Object: {
      if (std::holds_alternative<std::monostate>(v)) return out = Value(), true;
      const Ref<Object>* ref = std::get_if<Ref<Object>>(&v);
      if (!ref) return false;
      if (Object* o = ref->get(); o && !typeName.empty()) {
        const TypeInfo* want = Registry::Main().Find(typeName);
        const TypeInfo* have = Registry::Main().FindFor(*o);
        if (want && (!have || !have->IsA(*want))) return false;
      }
      out = v;
      return true;
    }
    default: {  // the other declarable kinds take exactly their own values
      const ValueKindInfo& info = KindInfo(kind);
      if (!info.declaredAs || v.index() != info.alternative) return false;
      out = v;
      return true;
    }
  }
}

}  // namespace

// [SECTION] Declared fields

ScriptClass::ScriptClass(LuaState& state, std::string fullName_, std::string imageName_, bool isComponent_, int tableIndex)
    : fullName(std::move(fullName_)), imageName(std::move(imageName_)), isComponent(isComponent_), table(state, tableIndex) {}

const DeclaredField* ScriptClass::FindField(const std::string& name) const {
  for (const DeclaredField& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

Value ScriptClass::Coerce(const DeclaredField& field, const Value& value) const {
  Value out;
  if (CoerceTo(field.kind, field.typeName, value, out)) return out;
  const std::string want = field.typeName.empty() ? KindText(field.kind) : "a " + field.typeName + " or nil";
  throw ReflectionError(fullName + "." + field.name + " takes " + want + ", not " + KindInfo(KindOf(value)).text);
}

// [SECTION] Component instances

namespace {

ScriptBehaviour* InstanceBehaviour(lua_State* L, int meta) {
  lua_rawgeti(L, meta, kInstanceBox);
  auto* box = TestBox<ObjectBox>(L, -1, kObjectMeta);
  lua_pop(L, 1);
  return box ? dynamic_cast<ScriptBehaviour*>(box->ref.get()) : nullptr;
}

// (instance, key)
int InstanceIndex(lua_State* L) {
  lua_getmetatable(L, 1);
  const int meta = lua_gettop(L);
  if (lua_type(L, 2) == LUA_TSTRING) {
    lua_rawgeti(L, meta, kInstanceKinds);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) != LUA_TNIL) {
      lua_rawgeti(L, meta, kInstanceStore);
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      bool isObject = false;
      if (!ToObject(L, -1, &isObject) && isObject) lua_pushnil(L);  // destroyed: reads as nil
      return 1;
    }
    lua_settop(L, meta);
  }
  lua_rawgeti(L, meta, kInstanceClass);
  lua_pushvalue(L, 2);
  if (lua_rawget(L, -2) != LUA_TNIL) return 1;
  if (lua_type(L, 2) != LUA_TSTRING) return 1;
  ScriptBehaviour* self = InstanceBehaviour(L, meta);
  if (!self) {
    lua_pushnil(L);
    return 1;
  }
  if (!PushNativeMember(L, *self, NativeTypeOf(*self), lua_tostring(L, 2))) lua_pushnil(L);
  return 1;
}

// (instance, key, value)
int InstanceNewIndex(lua_State* L) {
  lua_getmetatable(L, 1);
  const int meta = lua_gettop(L);
  ScriptBehaviour* self = InstanceBehaviour(L, meta);
  if (lua_type(L, 2) == LUA_TSTRING) {
    const std::string key = lua_tostring(L, 2);
    lua_rawgeti(L, meta, kInstanceKinds);
    lua_pushvalue(L, 2);
    if (lua_rawget(L, -2) == LUA_TNUMBER) {
      const auto kind = static_cast<ValueKind>(lua_tointeger(L, -1));
      Value value;
      const DeclaredField* field = self ? self->scriptClass().FindField(key) : nullptr;
      if (field) {
        value = self->scriptClass().Coerce(*field, ToValue(L, 3));
      } else if (!CoerceTo(kind, "", ToValue(L, 3), value)) {
        throw ReflectionError(key + " takes " + KindText(kind) + ", not " + DescribeLuaValue(L, 3));
      }
      lua_rawgeti(L, meta, kInstanceStore);
      PushValue(L, value);
      lua_setfield(L, -2, key.c_str());
      return 0;
    }
    if (self && SetNativeMember(L, *self, NativeTypeOf(*self), key, 3)) return 0;
  }
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

int InstanceToString(lua_State* L) {
  lua_getmetatable(L, 1);
  const int meta = lua_gettop(L);
  lua_pushliteral(L, "__name");
  lua_rawget(L, meta);
  const std::string type = lua_tostring(L, -1) ? lua_tostring(L, -1) : "component";
  ScriptBehaviour* self = InstanceBehaviour(L, meta);
  const std::string text = self ? self->name() + " (" + type + ")" : "destroyed " + type;
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

}  // namespace

ScriptBehaviour::ScriptBehaviour(std::shared_ptr<ScriptClass> cls) : _class(std::move(cls)) {
  auto state = _class->table.Lock();
  if (!state) return;  // its runtime is gone: the component exists but does nothing
  lua_State* L = state->L();
  StackGuard guard(L);
  if (!lua_checkstack(L, 8)) throw std::bad_alloc();
  lua_newtable(L);
  const int instance = lua_gettop(L);
  lua_createtable(L, 4, 6);
  const int meta = instance + 1;
  lua_pushliteral(L, "instance");
  lua_setfield(L, meta, "__kind");
  lua_pushlstring(L, _class->fullName.data(), _class->fullName.size());
  lua_setfield(L, meta, "__name");
  lua_pushcfunction(L, Native<InstanceIndex>);
  lua_setfield(L, meta, "__index");
  lua_pushcfunction(L, Native<InstanceNewIndex>);
  lua_setfield(L, meta, "__newindex");
  lua_pushcfunction(L, Native<InstanceToString>);
  lua_setfield(L, meta, "__tostring");
  lua_pushboolean(L, 0);
  lua_setfield(L, meta, "__metatable");  // scripts cannot swap it
  NewBox<ObjectBox>(L, kObjectMeta, ObjectBox{Ref<Object>(this), nullptr});
  lua_rawseti(L, meta, kInstanceBox);
  lua_createtable(L, 0, static_cast<int>(_class->fields.size()));
  for (const DeclaredField& f : _class->fields) {
    PushValue(L, f.initial);
    lua_setfield(L, -2, f.name.c_str());
  }
  lua_rawseti(L, meta, kInstanceStore);
  _class->table.Push(L);
  lua_rawseti(L, meta, kInstanceClass);
  if (_class->kinds) _class->kinds->Push(L);
  else lua_newtable(L);
  lua_rawseti(L, meta, kInstanceKinds);
  lua_setmetatable(L, instance);
  _instance = std::make_unique<LuaRef>(*state, instance);
}

ScriptBehaviour::~ScriptBehaviour() = default;

bool ScriptBehaviour::PushInstance(lua_State* L) const {
  if (!_instance) return false;
  auto state = _instance->Lock();
  if (!state || state.get() != &LuaState::Of(L)) return false;
  _instance->Push(L);
  return true;
}

Value ScriptBehaviour::GetField(const DeclaredField& field) const {
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return field.initial;
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  _instance->Push(L);
  lua_getmetatable(L, -1);
  lua_rawgeti(L, -1, kInstanceStore);
  lua_getfield(L, -1, field.name.c_str());
  return ResultValue(L, -1);
}

void ScriptBehaviour::SetField(const DeclaredField& field, const Value& value) {
  const Value coerced = _class->Coerce(field, value);
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return;
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  _instance->Push(L);
  lua_getmetatable(L, -1);
  lua_rawgeti(L, -1, kInstanceStore);
  PushValue(L, coerced);
  lua_setfield(L, -2, field.name.c_str());
}

void ScriptBehaviour::Hook(const char* name) {
  auto state = _instance ? _instance->Lock() : nullptr;
  if (!state) return;
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  _class->table.Push(L);
  lua_pushstring(L, name);
  if (lua_rawget(L, -2) != LUA_TFUNCTION) return;
  _instance->Push(L);
  Call(L, 1, 0);
}

// [SECTION] Calling class methods

bool TakesSelf(lua_State* L, int index) {
  lua_pushvalue(L, index);
  const char* first = lua_getlocal(L, nullptr, 1);  // parameter names of a Lua function
  const bool self = first && std::string_view(first) == "self";
  lua_pop(L, 1);
  return self;
}

Value CallScriptMethod(lua_State* L, bool takesSelf, Object* target, std::span<const Value> args) {
  const int count = static_cast<int>(args.size()) + (takesSelf ? 1 : 0);
  if (!lua_checkstack(L, count + 4)) throw ReflectionError("too many arguments for a script method");
  if (takesSelf) PushObject(L, target);
  for (const Value& v : args) PushValue(L, v);
  Call(L, count, 1);
  Value result = ResultValue(L, -1);
  lua_pop(L, 1);
  return result;
}

// [SECTION] The module object: defining types

namespace {

struct BuilderBox {
  ImageBuilder* builder;  // null once the image has run
};

void CheckFullName(const std::string& name) {
  bool ok = !name.empty() && name.size() <= 200;
  bool segmentStart = true;
  for (char c : name) {
    if (!ok) break;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (c == '.') ok = !segmentStart, segmentStart = true;
    else if (segmentStart) ok = letter, segmentStart = false;
    else ok = letter || digit;
  }
  if (!ok || segmentStart) throw ReflectionError("\"" + name + "\" is not a type name like \"Kiln.GameRoot\"");
}

bool ParseKind(const std::string& text, const ImageBuilder& builder, ValueKind& kind, std::string& typeName) {
  for (const ValueKindInfo& k : kValueKinds) {
    if (!k.declaredAs || text != k.declaredAs) continue;
    kind = k.kind;
    return true;
  }
  const TypeInfo* t = Registry::Main().Find(text);
  bool known = t && t->fullName == text;
  for (const auto& c : builder.classes) known = known || c->fullName == text;
  if (!known) return false;
  kind = ValueKind::Object;
  typeName = text;
  return true;
}

// Names a declared field may not take: the members every component already has.
bool IsBehaviourMember(const std::string& name) {
  for (const TypeInfo* t = Registry::Main().Find(kBehaviourType); t; t = t->base) {
    const std::vector<std::string> own = OwnMembers(*t);
    if (std::find(own.begin(), own.end(), name) != own.end()) return true;
  }
  return false;
}

std::vector<DeclaredField> ParseFields(lua_State* L, int index, const ScriptClass& cls, const ImageBuilder& builder) {
  if (lua_type(L, index) != LUA_TTABLE)
    throw ReflectionError(cls.fullName + ": fields are a table, like { speed = \"number\" }");
  std::vector<DeclaredField> out;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    const int value = lua_gettop(L);
    if (lua_type(L, value - 1) != LUA_TSTRING) throw ReflectionError(cls.fullName + ": field names are strings");
    DeclaredField f;
    f.name = lua_tostring(L, value - 1);
    const std::string label = cls.fullName + "." + f.name;
    if (IsBehaviourMember(f.name)) throw ReflectionError(label + " would hide the component member of that name");
    const int kindAt = lua_type(L, value) == LUA_TTABLE ? (lua_rawgeti(L, value, 1), lua_gettop(L)) : value;
    if (lua_type(L, kindAt) != LUA_TSTRING || !ParseKind(lua_tostring(L, kindAt), builder, f.kind, f.typeName))
      throw ReflectionError(label + ": the kind is one of number, integer, string, boolean, object, Vector2, "
                                    "Vector3, Vector4, Quaternion, Color, strings or a type's full name");
    f.initial = ZeroValue(f.kind);  // an object field starts as none
    if (lua_type(L, value) == LUA_TTABLE) {
      lua_rawgeti(L, value, 2);
      if (!lua_isnil(L, -1)) f.initial = cls.Coerce(f, ToValue(L, -1));
    }
    out.push_back(std::move(f));
    lua_settop(L, value - 1);
  }
  std::sort(out.begin(), out.end(), [](const DeclaredField& a, const DeclaredField& b) { return a.name < b.name; });
  return out;
}

int ClassToString(lua_State* L) {
  lua_getmetatable(L, 1);
  lua_pushliteral(L, "__name");
  lua_rawget(L, -2);
  return 1;
}

int Define(lua_State* L, bool component) {
  auto* box = static_cast<BuilderBox*>(lua_touserdata(L, lua_upvalueindex(1)));
  const char* what = component ? "module:Component" : "module:Type";
  if (!box || !box->builder) throw ReflectionError(std::string(what) + ": types are defined while their code image loads");
  ImageBuilder& builder = *box->builder;
  const int first = lua_type(L, 1) == LUA_TSTRING ? 1 : 2;  // module:Type(...) or module.Type(...)
  if (lua_type(L, first) != LUA_TSTRING)
    throw ReflectionError(std::string(what) + " takes the type's full name, like \"Kiln.GameRoot\"");
  const std::string fullName = lua_tostring(L, first);
  CheckFullName(fullName);
  if (const TypeInfo* t = Registry::Main().Find(fullName); t && t->fullName == fullName && !t->scripted)
    throw ReflectionError(fullName + " is a native type");
  for (const auto& c : builder.classes)
    if (c->fullName == fullName) throw ReflectionError(fullName + " is defined twice in " + builder.imageName);
  if (!component && !lua_isnoneornil(L, first + 1))
    throw ReflectionError("module:Type takes only a name; declared fields belong to module:Component");

  lua_newtable(L);
  const int table = lua_gettop(L);
  lua_createtable(L, 0, 3);
  lua_pushliteral(L, "class");
  lua_setfield(L, -2, "__kind");
  lua_pushlstring(L, fullName.data(), fullName.size());
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, ClassToString);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, table);

  LuaState& state = LuaState::Of(L);
  auto cls = std::make_shared<ScriptClass>(state, fullName, builder.imageName, component, table);
  if (component) {
    if (!lua_isnoneornil(L, first + 1)) cls->fields = ParseFields(L, first + 1, *cls, builder);
    lua_createtable(L, 0, static_cast<int>(cls->fields.size()));
    for (const DeclaredField& f : cls->fields) {
      lua_pushinteger(L, static_cast<lua_Integer>(f.kind));
      lua_setfield(L, -2, f.name.c_str());
    }
    cls->kinds = std::make_unique<LuaRef>(state, -1);
  }
  builder.classes.push_back(std::move(cls));
  lua_settop(L, table);
  return 1;
}

int DefineType(lua_State* L) { return Define(L, false); }
int DefineComponent(lua_State* L) { return Define(L, true); }

}  // namespace

void PushModule(lua_State* L, ImageBuilder& builder) {
  new (lua_newuserdatauv(L, sizeof(BuilderBox), 0)) BuilderBox{&builder};
  const int anchor = lua_gettop(L);
  lua_createtable(L, 0, 3);
  lua_pushlstring(L, builder.imageName.data(), builder.imageName.size());
  lua_setfield(L, -2, "name");
  lua_pushvalue(L, anchor);
  lua_pushcclosure(L, Native<DefineType>, 1);
  lua_setfield(L, -2, "Type");
  lua_pushvalue(L, anchor);
  lua_pushcclosure(L, Native<DefineComponent>, 1);
  lua_setfield(L, -2, "Component");
}

void CloseModule(lua_State* L, int anchorIndex) {
  if (auto* box = static_cast<BuilderBox*>(lua_touserdata(L, anchorIndex))) box->builder = nullptr;
}

// [SECTION] Sealing an image: registry entries

namespace {

Value InvokeByName(const ScriptClass& cls, const std::string& name, Object* target, std::span<const Value> args) {
  auto state = cls.table.Lock();
  if (!state) throw ReflectionError(cls.fullName + " belongs to a runtime that has been reset");
  lua_State* L = state->L();
  StackGuard guard(L);
  lua_checkstack(L, 4);
  cls.table.Push(L);
  lua_pushlstring(L, name.data(), name.size());
  if (lua_rawget(L, -2) != LUA_TFUNCTION) throw ReflectionError(cls.fullName + " has no method " + name);
  const bool self = TakesSelf(L, -1);
  lua_remove(L, -2);
  return CallScriptMethod(L, self, target, args);
}

void AddMethods(LuaState& state, const std::shared_ptr<ScriptClass>& cls, TypeInfo& info) {
  lua_State* L = state.L();
  StackGuard guard(L);
  lua_checkstack(L, 8);
  cls->table.Push(L);
  const int table = lua_gettop(L);
  std::vector<MethodInfo> methods;
  lua_pushnil(L);
  while (lua_next(L, table)) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TFUNCTION && lua_tostring(L, -2)[0] != '_') {
      MethodInfo m;
      m.name = lua_tostring(L, -2);
      const bool self = TakesSelf(L, -1);
      lua_Debug ar;
      lua_pushvalue(L, -1);
      lua_getinfo(L, ">u", &ar);
      m.arity = ar.nparams - (self ? 1 : 0);
      m.isStatic = !self;
      const std::string name = m.name;
      m.invoke = [cls, name](Object* target, std::span<const Value> args) {
        return InvokeByName(*cls, name, target, args);
      };
      methods.push_back(std::move(m));
    }
    lua_pop(L, 1);
  }
  std::sort(methods.begin(), methods.end(), [](const MethodInfo& a, const MethodInfo& b) { return a.name < b.name; });
  for (const MethodInfo& m : methods) {
    if (!cls->isComponent) continue;
    // SendMessage and host messages reach a scripted component's methods by name.
    auto invoke = m.invoke;
    info.messages[m.name] = [invoke](Object& o, const std::string& text) {
      const Value arg = text;
      invoke(&o, std::span<const Value>(&arg, 1));
    };
  }
  info.methods = std::move(methods);
}

}  // namespace

void Seal(LuaState& state, const ImageBuilder& builder) {
  Registry& registry = Registry::Main();
  for (const std::shared_ptr<ScriptClass>& cls : builder.classes) {
    TypeInfo& info = registry.AddScripted(cls->fullName, cls->imageName);
    info.isComponent = cls->isComponent;
    if (cls->isComponent) {
      info.base = registry.Find(kBehaviourType);
      info.baseName = info.base ? info.base->fullName : "";
      info.factory = [cls] { return std::unique_ptr<Component>(new ScriptBehaviour(cls)); };
      for (const DeclaredField& declared : cls->fields) {
        FieldInfo f;
        f.name = declared.name;
        f.kind = declared.kind;
        f.typeName = declared.typeName;
        const std::string name = declared.name;
        f.get = [name](Object& o) -> Value {
          auto* self = dynamic_cast<ScriptBehaviour*>(&o);
          const DeclaredField* field = self ? self->scriptClass().FindField(name) : nullptr;
          return field ? self->GetField(*field) : Value();
        };
        f.set = [name](Object& o, const Value& v) {
          auto* self = dynamic_cast<ScriptBehaviour*>(&o);
          const DeclaredField* field = self ? self->scriptClass().FindField(name) : nullptr;
          if (!field) throw ReflectionError("no declared field " + name);
          self->SetField(*field, v);
        };
        info.fields.push_back(std::move(f));
      }
    }
    AddMethods(state, cls, info);
    cls->info = &info;
    state.classes[cls->fullName] = cls;
    AddNamespaces(cls->fullName, state.scriptNamespaces);
  }
}

}  // namespace hotshell::hotload
