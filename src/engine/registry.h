#pragma once
// The reflection registry: every native component type, every other scriptable type and every
// type a code image defines is registered once with its full name, short name, module, factory,
// serialized fields, methods, properties, message handlers and enum value names. Scene and
// template loading, "Add Component", enum names, host message delivery and the script bindings
// all read this one registry. What its fields, arguments and results hold is engine/value.h.
//
//   HOTSHELL_REGISTER_TYPES(LauncherTypes) {
//     registry.Component<LoadDll, Behaviour>("Hotshell.Launcher.LoadDll", modules::kLauncher)
//         .Static("Instance", &LoadDll::Instance)
//         .StaticProperty("CDN", &LoadDll::CDN)
//         .Method("StartGame", &LoadDll::StartGame)
//         .Message("GetMessage", &LoadDll::GetMessage);
//   }
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "engine/component.h"
#include "engine/enum_names.h"
#include "engine/object.h"
#include "engine/value.h"

namespace hotshell {

// [SECTION] Type descriptions

// One listener of an event as scenes and templates store it: a target object and the name of a
// method of the target's registered type, called through the registry.
struct StoredListener {
  Ref<Object> target;
  std::string method;
};

struct FieldInfo {
  std::string name;
  ValueKind kind = ValueKind::None;
  std::string typeName;  // the enum's or object type's full name, when there is one
  bool serialized = true;
  std::function<Value(Object&)> get;
  std::function<void(Object&, const Value&)> set;  // empty for read-only properties
  // Event fields: the scene loader hands over the stored listeners instead of one value.
  std::function<void(Object&, std::vector<StoredListener>)> setListeners;
};

// A static property of a type, reached without an object (Time.deltaTime).
struct StaticFieldInfo {
  std::string name;
  ValueKind kind = ValueKind::None;
  std::function<Value()> get;
  std::function<void(const Value&)> set;  // empty for read-only ones
};

struct MethodInfo {
  std::string name;
  int arity = 0;
  bool isStatic = false;
  std::function<Value(Object* target, std::span<const Value> args)> invoke;
};

struct EnumInfo {
  std::string fullName;
  std::vector<std::pair<std::string, int64_t>> values;
  std::string NameOf(int64_t value) const;  // the number as text when it has no name
};

struct TypeInfo {
  std::string fullName;   // "Hotshell.Launcher.LoadDll"
  std::string shortName;  // "LoadDll"
  std::string module;     // the module the type belongs to, e.g. "Hotshell.Launcher.dll"
  std::string baseName;   // full name of the base type, "" at the root
  bool isComponent = false;
  bool scripted = false;                 // defined by a code image
  std::function<std::unique_ptr<Component>()> factory;
  std::vector<FieldInfo> fields;         // serialized fields and properties, in order
  std::vector<StaticFieldInfo> statics;  // static properties, in order
  std::vector<MethodInfo> methods;       // overloads share a name and differ in arity
  std::map<std::string, std::function<void(Object&, const std::string&)>> messages;
  const TypeInfo* base = nullptr;        // resolved by the registry

  const FieldInfo* FindField(const std::string& name) const;    // searches the base types too
  const MethodInfo* FindMethod(const std::string& name) const;  // first by name, base types too
  bool IsA(const TypeInfo& other) const;
};

class Registry;

template <class T>
class TypeBuilder {
 public:
  TypeBuilder(Registry& registry, TypeInfo& info) : _registry(registry), _info(info) {}

  // A serialized field reached through a member pointer; also readable and writable by scripts.
  template <class V>
  TypeBuilder& Field(const char* name, V T::*member) {
    FieldInfo f;
    f.name = name;
    f.kind = ValueTraits<V>::kind;
    f.get = [member](Object& o) { return ToValue(static_cast<T&>(o).*member); };
    f.set = [member](Object& o, const Value& v) { static_cast<T&>(o).*member = FromValue<V>(v); };
    _info.fields.push_back(std::move(f));
    return *this;
  }

  // A property reached through a getter and an optional setter; serialized unless told otherwise.
  template <class G, class S>
  TypeBuilder& Property(const char* name, G getter, S setter, bool serialized = true) {
    using V = std::decay_t<std::invoke_result_t<G, T&>>;
    FieldInfo f;
    f.name = name;
    f.kind = ValueTraits<V>::kind;
    f.serialized = serialized;
    f.get = [getter](Object& o) { return ToValue(std::invoke(getter, static_cast<T&>(o))); };
    f.set = [setter](Object& o, const Value& v) { std::invoke(setter, static_cast<T&>(o), FromValue<V>(v)); };
    _info.fields.push_back(std::move(f));
    return *this;
  }

  // The same for a getter/setter pair that shares one overloaded name: Property<Vector3>(...).
  template <class V, class C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Property(const char* name, V (C::*getter)() const, void (C::*setter)(V), bool serialized = true) {
    return Property(name, [getter](T& o) { return (o.*getter)(); },
                    [setter](T& o, V v) { (o.*setter)(std::move(v)); }, serialized);
  }
  template <class V, class C>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Property(const char* name, const V& (C::*getter)() const, void (C::*setter)(V),
                        bool serialized = true) {
    return Property(name, [getter](T& o) { return (o.*getter)(); },
                    [setter](T& o, V v) { (o.*setter)(std::move(v)); }, serialized);
  }

  template <class G>
  TypeBuilder& ReadOnly(const char* name, G getter) {
    using V = std::decay_t<std::invoke_result_t<G, T&>>;
    FieldInfo f;
    f.name = name;
    f.kind = ValueTraits<V>::kind;
    f.serialized = false;
    f.get = [getter](Object& o) { return ToValue(std::invoke(getter, static_cast<T&>(o))); };
    _info.fields.push_back(std::move(f));
    return *this;
  }

  // Types that come with their object (transforms) or are abstract: "Add Component" never makes one.
  TypeBuilder& NotAddable() {
    _info.factory = nullptr;
    return *this;
  }

  // An event whose stored listeners scenes and templates carry, as
  //   "onClick": [{"target": {"ref": 7}, "method": "StartGame"}]
  // eventOf gives the event of an object; the event takes them with SetStoredListeners.
  template <class F>
  TypeBuilder& Listeners(const char* name, F eventOf) {
    FieldInfo f;
    f.name = name;
    // Scripts read the event as its listeners object (engine/ui/event.h).
    f.get = [eventOf](Object& o) {
      return Value(Ref<Object>(&std::invoke(eventOf, static_cast<T&>(o)).ForScripts()));
    };
    f.setListeners = [eventOf](Object& o, std::vector<StoredListener> listeners) {
      std::invoke(eventOf, static_cast<T&>(o)).SetStoredListeners(std::move(listeners));
    };
    _info.fields.push_back(std::move(f));
    return *this;
  }

  TypeBuilder& EnumType(const char* typeName) {
    _info.fields.back().kind = ValueKind::Enum;
    _info.fields.back().typeName = typeName;
    return *this;
  }
  // Names the registered type an object field holds (scenes may describe some types inline).
  TypeBuilder& ObjectType(const char* typeName) {
    _info.fields.back().typeName = typeName;
    return *this;
  }

  // A callable method: a member function of T or a free/static function.
  template <class R, class C, class... A>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Method(const char* name, R (C::*fn)(A...)) {
    return AddMethod<R, A...>(name, false, [fn](Object* target, A... args) -> R {
      return (static_cast<T*>(RequireTarget(target))->*fn)(std::forward<A>(args)...);
    });
  }
  template <class R, class C, class... A>
    requires std::is_base_of_v<C, T>
  TypeBuilder& Method(const char* name, R (C::*fn)(A...) const) {
    return AddMethod<R, A...>(name, false, [fn](Object* target, A... args) -> R {
      return (static_cast<T*>(RequireTarget(target))->*fn)(std::forward<A>(args)...);
    });
  }
  template <class R, class... A>
  TypeBuilder& Static(const char* name, R (*fn)(A...)) {
    return AddMethod<R, A...>(name, true, [fn](Object*, A... args) -> R { return fn(std::forward<A>(args)...); });
  }
  // A method written as a function of the object: .Method("AddComponent", +[](GameObject& g, std::string t) {...})
  template <class R, class... A>
  TypeBuilder& Method(const char* name, R (*fn)(T&, A...)) {
    return AddMethod<R, A...>(name, false, [fn](Object* target, A... args) -> R {
      return fn(*static_cast<T*>(RequireTarget(target)), std::forward<A>(args)...);
    });
  }

  // A static property: a getter with no object and an optional setter.
  template <class G>
  TypeBuilder& StaticProperty(const char* name, G getter) {
    return AddStatic<std::decay_t<std::invoke_result_t<G>>>(name, getter, nullptr);
  }
  template <class G, class S>
  TypeBuilder& StaticProperty(const char* name, G getter, S setter) {
    return AddStatic<std::decay_t<std::invoke_result_t<G>>>(name, getter, setter);
  }
  // The same for a getter/setter pair that shares one overloaded name: StaticProperty<float>(...).
  template <class V>
  TypeBuilder& StaticProperty(const char* name, V (*getter)(), void (*setter)(V)) {
    return AddStatic<V>(name, getter, setter);
  }

  // A handler that host messages and SendMessage reach by operation name.
  TypeBuilder& Message(const char* name, void (T::*fn)(const std::string&)) {
    _info.messages[name] = [fn](Object& o, const std::string& text) { (static_cast<T&>(o).*fn)(text); };
    return *this;
  }

 private:
  static Object* RequireTarget(Object* target) {
    if (!target || !dynamic_cast<T*>(target)) throw ReflectionError("method needs a live target of its type");
    return target;
  }

  template <class V, class G, class S>
  TypeBuilder& AddStatic(const char* name, G getter, S setter) {
    StaticFieldInfo f;
    f.name = name;
    f.kind = ValueTraits<V>::kind;
    f.get = [getter] { return ToValue(std::invoke(getter)); };
    if constexpr (!std::is_null_pointer_v<S>) f.set = [setter](const Value& v) { std::invoke(setter, FromValue<V>(v)); };
    _info.statics.push_back(std::move(f));
    return *this;
  }

  template <class R, class... A, class F>
  TypeBuilder& AddMethod(const char* name, bool isStatic, F call) {
    MethodInfo m;
    m.name = name;
    m.arity = sizeof...(A);
    m.isStatic = isStatic;
    m.invoke = [call](Object* target, std::span<const Value> args) -> Value {
      if (args.size() != sizeof...(A)) throw ReflectionError("wrong number of arguments");
      return Invoke<R, A...>(call, target, args, std::index_sequence_for<A...>{});
    };
    _info.methods.push_back(std::move(m));
    return *this;
  }

  template <class R, class... A, class F, size_t... I>
  static Value Invoke(const F& call, Object* target, std::span<const Value> args, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
      call(target, ArgumentFrom<std::decay_t<A>>(args, I)...);
      return {};
    } else {
      return ToValue(call(target, ArgumentFrom<std::decay_t<A>>(args, I)...));
    }
  }

  Registry& _registry;
  TypeInfo& _info;
};

class Registry {
 public:
  static Registry& Main();  // runs every HOTSHELL_REGISTER_TYPES block on first use

  // Registers a component type with a factory; Base is the registered base type.
  template <class T, class Base = void>
  TypeBuilder<T> Component(const std::string& fullName, const std::string& module) {
    TypeInfo& info = Add(fullName, module, typeid(T));
    info.isComponent = true;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
      info.factory = [] { return std::unique_ptr<hotshell::Component>(new T()); };
    if constexpr (!std::is_void_v<Base>) SetBase(info, typeid(Base));
    return TypeBuilder<T>(*this, info);
  }
  // Registers a non-component type (static services, records) for scripts; Base as for components.
  template <class T, class Base = void>
  TypeBuilder<T> Type(const std::string& fullName, const std::string& module) {
    TypeInfo& info = Add(fullName, module, typeid(T));
    if constexpr (!std::is_void_v<Base>) SetBase(info, typeid(Base));
    return TypeBuilder<T>(*this, info);
  }
  TypeInfo& AddScripted(const std::string& fullName, const std::string& module);  // for code images
  void AddEnum(EnumInfo info);
  // An HOTSHELL_ENUM under its registry name.
  template <class E>
  void AddEnum(std::string fullName) {
    static_assert(NumberedInOrder(EnumeratorList(E{})), "registered enumerators take no explicit values");
    EnumInfo info{std::move(fullName), {}};
    for (std::string_view name : EnumeratorNames(EnumeratorList(E{})))
      info.values.emplace_back(std::string(name), static_cast<int64_t>(info.values.size()));
    AddEnum(std::move(info));
  }

  const TypeInfo* Find(const std::string& name) const;  // full name, else a unique short name
  const TypeInfo* Find(std::type_index type) const;
  const TypeInfo* FindFor(const Object& object) const;  // the most derived registered type
  const EnumInfo* FindEnum(const std::string& fullName) const;
  std::vector<const TypeInfo*> Types() const;            // in registration order
  std::vector<const TypeInfo*> TypesOfModule(const std::string& module) const;
  void Remove(const std::string& fullName);              // scripted types of a discarded runtime

  using Registrar = void (*)(Registry&);
  struct AutoRegister {
    explicit AutoRegister(Registrar fn);
  };

 private:
  TypeInfo& Add(const std::string& fullName, const std::string& module, std::type_index type);
  std::string NameOf(std::type_index type) const;
  void SetBase(TypeInfo& info, std::type_index base);
  void ResolveBases();
  std::vector<std::unique_ptr<TypeInfo>> _types;
  std::vector<std::unique_ptr<TypeInfo>> _retired;  // unlisted, kept alive for live components
  std::map<std::string, TypeInfo*> _byName;
  std::map<std::type_index, TypeInfo*> _byType;
  std::map<const TypeInfo*, std::type_index> _baseTypes;  // named once the base registers
  std::map<std::string, EnumInfo> _enums;
};

#define HOTSHELL_REGISTER_TYPES(Name)                                                      \
  static void Name(::hotshell::Registry& registry);                                       \
  [[maybe_unused]] static ::hotshell::Registry::AutoRegister Name##_autoRegister(&Name); \
  static void Name([[maybe_unused]] ::hotshell::Registry& registry)

}  // namespace hotshell
