// [SECTION] The module object: defining types
// [SECTION] Sealing an image: registry entries
#include "runtimes/hotload/code_module.h"

#include <algorithm>

#include "runtimes/hotload/metadata.h"
#include "runtimes/hotload/script_behaviour.h"
#include "runtimes/hotload/values.h"

namespace hotshell::hotload {

// [SECTION] The module object: defining types

namespace {

constexpr const char* kBehaviourType = "Hotshell.Engine.Behaviour";  // the base of every component type

// Both constructor closures hold this one box as their upvalue, so clearing the pointer once turns
// off Type and Component together, even in a module table the script has kept.
struct ModuleBox {
  CodeModule* module;  // null once the image has run
};

// Walks the name as dot-separated segments, each a letter or underscore followed by letters,
// digits or underscores. segmentStart is true when a segment still needs its first character, so
// "Kiln." ends with it true and is rejected, "Kiln..A" fails at the second dot and "Kiln.2D" at
// the digit.
void CheckFullName(const std::string& name) {
  bool ok = !name.empty() && name.size() <= 200;
  bool segmentStart = true;
  for (char c : name) {
    if (!ok) break;
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // The dot is tested against the old segmentStart before the flag is set again; swapping the
    // two would reject every dot.
    if (c == '.') ok = !segmentStart, segmentStart = true;
    else if (segmentStart) ok = letter, segmentStart = false;
    else ok = letter || digit;
  }
  if (!ok || segmentStart) throw ReflectionError("\"" + name + "\" is not a type name like \"Kiln.GameRoot\"");
}

// Built-in kind names win over type names. Anything else must be the exact full name of a type and
// becomes an Object field with typeName set; kind and typeName are left untouched when the result
// is false.
bool ParseKind(const std::string& text, const CodeModule& module, ValueKind& kind, std::string& typeName) {
  for (const ValueKindInfo& k : kValueKinds) {
    if (!k.declaredAs || text != k.declaredAs) continue;
    kind = k.kind;
    return true;
  }
  const TypeInfo* t = Registry::Main().Find(text);
  bool known = t && t->fullName == text;
  // Types of this image enter the registry only in Seal, so earlier definitions are looked up
  // here. The class being defined is not in the list yet, because Define appends it last.
  for (const auto& c : module.classes) known = known || c->fullName == text;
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

// Needs an absolute index, since the loop pushes onto the stack while lua_next reads the table.
// Nothing reaches the class unless every field parses.
std::vector<DeclaredField> ParseFields(lua_State* L, int index, const ScriptClass& cls, const CodeModule& module) {
  if (lua_type(L, index) != LUA_TTABLE)
    throw ReflectionError(cls.fullName + ": fields are a table, like { speed = \"number\" }");
  std::vector<DeclaredField> out;
  lua_pushnil(L);
  while (lua_next(L, index)) {
    const int value = lua_gettop(L);
    // The type is tested before lua_tostring, which would turn a numeric key into a string in
    // place and confuse the next lua_next.
    if (lua_type(L, value - 1) != LUA_TSTRING) throw ReflectionError(cls.fullName + ": field names are strings");
    DeclaredField f;
    f.name = lua_tostring(L, value - 1);
    const std::string label = cls.fullName + "." + f.name;
    if (IsBehaviourMember(f.name)) throw ReflectionError(label + " would hide the component member of that name");
    // A field is either a bare kind or a pair: for speed = { "number", 3 } the kind is read from
    // slot 1 and the initial value from slot 2 below; for speed = "number" the value is itself the
    // kind.
    const int kindAt = lua_type(L, value) == LUA_TTABLE ? (lua_rawgeti(L, value, 1), lua_gettop(L)) : value;
    if (lua_type(L, kindAt) != LUA_TSTRING || !ParseKind(lua_tostring(L, kindAt), module, f.kind, f.typeName))
      throw ReflectionError(label + ": the kind is one of number, integer, string, boolean, object, Vector2, "
                                    "Vector3, Vector4, Quaternion, Color, strings or a type's full name");
    f.initial = ZeroValue(f.kind);  // an object field starts as none
    if (lua_type(L, value) == LUA_TTABLE) {
      lua_rawgeti(L, value, 2);
      if (!lua_isnil(L, -1)) f.initial = cls.Coerce(f, ToValue(L, -1));
    }
    out.push_back(std::move(f));
    // Drops the value and whatever was pushed above it but keeps the key, which lua_next needs to
    // continue.
    lua_settop(L, value - 1);
  }
  // lua_next gives no fixed order, so sorting keeps the declared fields in the same order on each
  // load.
  std::sort(out.begin(), out.end(), [](const DeclaredField& a, const DeclaredField& b) { return a.name < b.name; });
  return out;
}

int ClassToString(lua_State* L) {
  if (MetaKind(L, 1) != "class") return luaL_argerror(L, 1, "no class table");
  lua_getmetatable(L, 1);
  lua_pushliteral(L, "__name");
  lua_rawget(L, -2);
  return 1;
}

// Checks the arguments, builds the class table and returns it for the chunk to fill with methods.
// The class joins the module only at the end, so a definition that throws leaves the list as it
// was.
int Define(lua_State* L, bool component) {
  auto* box = static_cast<ModuleBox*>(lua_touserdata(L, lua_upvalueindex(1)));
  const char* what = component ? "module:Component" : "module:Type";
  if (!box || !box->module) throw ReflectionError(std::string(what) + ": types are defined while their code image loads");
  CodeModule& module = *box->module;
  // With a colon the module table is argument 1 and the name argument 2; with a dot the name comes
  // first.
  const int first = lua_type(L, 1) == LUA_TSTRING ? 1 : 2;  // module:Type(...) or module.Type(...)
  if (lua_type(L, first) != LUA_TSTRING)
    throw ReflectionError(std::string(what) + " takes the type's full name, like \"Kiln.GameRoot\"");
  const std::string fullName = lua_tostring(L, first);
  CheckFullName(fullName);
  // Only native types block a name. A scripted type already registered under it may be defined
  // again by a later image.
  if (const TypeInfo* t = Registry::Main().Find(fullName); t && t->fullName == fullName && !t->scripted)
    throw ReflectionError(fullName + " is a native type");
  for (const auto& c : module.classes)
    if (c->fullName == fullName) throw ReflectionError(fullName + " is defined twice in " + module.imageName);
  if (!component && !lua_isnoneornil(L, first + 1))
    throw ReflectionError("module:Type takes only a name; declared fields belong to module:Component");

  lua_newtable(L);
  const int table = lua_gettop(L);
  lua_createtable(L, 0, 4);
  ProtectMetatable(L, -1);
  lua_pushliteral(L, "class");
  lua_setfield(L, -2, "__kind");
  lua_pushlstring(L, fullName.data(), fullName.size());
  lua_setfield(L, -2, "__name");
  lua_pushcfunction(L, ClassToString);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, table);

  auto cls = std::make_shared<ScriptClass>(L, fullName, module.imageName, component, table);
  if (component) {
    if (!lua_isnoneornil(L, first + 1)) cls->fields = ParseFields(L, first + 1, *cls, module);
    // Maps each field name to its ValueKind as an integer; the reference keeps the table alive
    // after the stack is cut back.
    lua_createtable(L, 0, static_cast<int>(cls->fields.size()));
    for (const DeclaredField& f : cls->fields) {
      lua_pushinteger(L, static_cast<lua_Integer>(f.kind));
      lua_setfield(L, -2, f.name.c_str());
    }
    cls->kinds = std::make_unique<LuaRef>(L, -1);
  }
  module.classes.push_back(std::move(cls));
  lua_settop(L, table);
  return 1;
}

int DefineType(lua_State* L) { return Define(L, false); }
int DefineComponent(lua_State* L) { return Define(L, true); }

}  // namespace

CodeModule::CodeModule(std::string imageName_) : imageName(std::move(imageName_)) {}

// Leaves two values, the box below and the module table on top. The closures also reference the
// box, so it stays valid for them after the caller pops the anchor.
void CodeModule::Push(lua_State* L) {
  new (lua_newuserdatauv(L, sizeof(ModuleBox), 0)) ModuleBox{this};
  const int anchor = lua_gettop(L);
  lua_createtable(L, 0, 3);
  lua_pushlstring(L, imageName.data(), imageName.size());
  lua_setfield(L, -2, "name");
  lua_pushvalue(L, anchor);
  lua_pushcclosure(L, Native<DefineType>, 1);
  lua_setfield(L, -2, "Type");
  lua_pushvalue(L, anchor);
  lua_pushcclosure(L, Native<DefineComponent>, 1);
  lua_setfield(L, -2, "Component");
}

void CodeModule::Close(lua_State* L, int anchorIndex) {
  if (auto* box = static_cast<ModuleBox*>(lua_touserdata(L, anchorIndex))) box->module = nullptr;
}

// [SECTION] Sealing an image: registry entries

namespace {

// Looks the method up in the class table on each call, so a function replaced there after sealing
// takes effect. The locked state keeps the runtime alive until the call returns.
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

// Lists the string-keyed functions in the class table, leaving out names that start with an
// underscore, metamethods included.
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
      // lua_getinfo with ">" pops the function it inspects, so it gets a copy and the loop's own
      // value stays for the pop below.
      lua_pushvalue(L, -1);
      lua_getinfo(L, ">u", &ar);
      // The self parameter is not counted: a function with parameters self, x and y has arity 2.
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
    // A message passes its text as the single argument, whatever the method's arity, and drops the
    // result.
    info.messages[m.name] = [invoke](Object& o, const std::string& text) {
      const Value arg = text;
      invoke(&o, std::span<const Value>(&arg, 1));
    };
  }
  info.methods = std::move(methods);
}

}  // namespace

// Must run after the chunk, because Define hands out an empty table and the methods are read from
// it here.
void CodeModule::Seal(LuaState& state) const {
  Registry& registry = Registry::Main();
  for (const std::shared_ptr<ScriptClass>& cls : classes) {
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
        // The field is found through the instance's own class rather than the class captured at
        // sealing. Another kind of object or an unknown field reads as an empty Value, while the
        // setter throws.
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
    // Replaces the state's entry for an earlier class of the same name.
    state.classes[cls->fullName] = cls;
    AddNamespaces(cls->fullName, state.scriptNamespaces);
  }
}

}  // namespace hotshell::hotload
