#pragma once
// [SECTION] Values
// [SECTION] Value kinds: one row per kind
// [SECTION] Conversions: ValueTraits
// [SECTION] Callables, routines and handles
//
// The value model: what crosses the registry (fields, arguments, results) and the conversions
// between C++ types and values (ValueTraits, ToValue, FromValue).
//
// Values also carry what scripts hand to native code and back: callables (a std::function
// parameter accepts a script function), routines a native method made but did not start, and
// opaque native handles (a template from Resources::Load).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "engine/object.h"
#include "engine/routine.h"
#include "services/bytes.h"
#include "services/math.h"

namespace hotshell {

// [SECTION] Values
class Function;         // a callable value: a script function or a wrapped native callback
struct PendingRoutine;  // a routine a native method made, not started yet

// A native resource that is not an engine object, held shared while a script keeps it.
struct NativeHandle {
  std::shared_ptr<void> pointer;
  std::type_index type = typeid(void);
  friend bool operator==(const NativeHandle&, const NativeHandle&) = default;
};

using Value = std::variant<std::monostate, bool, int64_t, double, std::string, Vector2, Vector3, Vector4,
                           Quaternion, Color, Ref<Object>, std::vector<std::string>, Bytes,
                           std::shared_ptr<Function>, std::shared_ptr<PendingRoutine>, NativeHandle>;

class Function {
 public:
  virtual ~Function() = default;
  // Throws when the call fails (a script function's error is a ScriptError with its traceback).
  virtual Value Call(std::span<const Value> args) const = 0;
  // Resumable work that runs this function; only script functions can be resumed.
  virtual Routine ToRoutine() const;
  // What the function is, for telling whether two values hold the same one (a script function
  // handed over twice comes in two wrappers).
  virtual const void* Identity() const { return this; }
};

struct PendingRoutine {
  Routine routine;    // moved out when started: a routine runs once
  bool started = false;
};

struct ReflectionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// [SECTION] Value kinds: one row per kind

// What a field, property or parameter holds. An enum value travels as an integer.
enum class ValueKind {
  None, Bool, Int, Float, String, Vector2, Vector3, Vector4, Quaternion, Color, Object, StringList, Bytes, Enum,
  Function, Routine, Handle
};

// The index of T among Value's alternatives.
template <class T, class... A>
constexpr size_t AlternativeIndex(const std::variant<A...>*) {
  size_t i = 0;
  (void)((std::is_same_v<T, A> || (++i, false)) || ...);
  return i;
}
template <class T>
inline constexpr size_t kAlternativeOf = AlternativeIndex<T>(static_cast<const Value*>(nullptr));

struct ValueKindInfo {
  ValueKind kind;
  const char* name;        // "Float": the kind in conversion errors
  const char* text;        // "a number": a value of the kind, in messages
  const char* declaredAs;  // the word a code image declares a field of the kind with; null: it cannot
  bool data;               // plain data with a zero value (not a reference to something)
  size_t alternative;      // the Value alternative that holds it
};

// In the order of ValueKind: every place that names, describes or declares a kind reads this.
inline constexpr std::array<ValueKindInfo, 17> kValueKinds = {{
    {ValueKind::None, "None", "nil", nullptr, false, kAlternativeOf<std::monostate>},
    {ValueKind::Bool, "Bool", "a boolean", "boolean", true, kAlternativeOf<bool>},
    {ValueKind::Int, "Int", "an integer", "integer", true, kAlternativeOf<int64_t>},
    {ValueKind::Float, "Float", "a number", "number", true, kAlternativeOf<double>},
    {ValueKind::String, "String", "a string", "string", true, kAlternativeOf<std::string>},
    {ValueKind::Vector2, "Vector2", "a Vector2", "Vector2", true, kAlternativeOf<Vector2>},
    {ValueKind::Vector3, "Vector3", "a Vector3", "Vector3", true, kAlternativeOf<Vector3>},
    {ValueKind::Vector4, "Vector4", "a Vector4", "Vector4", true, kAlternativeOf<Vector4>},
    {ValueKind::Quaternion, "Quaternion", "a Quaternion", "Quaternion", true, kAlternativeOf<Quaternion>},
    {ValueKind::Color, "Color", "a Color", "Color", true, kAlternativeOf<Color>},
    {ValueKind::Object, "Object", "an object", "object", false, kAlternativeOf<Ref<Object>>},
    {ValueKind::StringList, "StringList", "a list of strings", "strings", true, kAlternativeOf<std::vector<std::string>>},
    {ValueKind::Bytes, "Bytes", "bytes", nullptr, true, kAlternativeOf<Bytes>},
    {ValueKind::Enum, "Enum", "an enum value", nullptr, true, kAlternativeOf<int64_t>},
    {ValueKind::Function, "Function", "a function", nullptr, false, kAlternativeOf<std::shared_ptr<Function>>},
    {ValueKind::Routine, "Routine", "a routine", nullptr, false, kAlternativeOf<std::shared_ptr<PendingRoutine>>},
    {ValueKind::Handle, "Handle", "a native handle", nullptr, false, kAlternativeOf<NativeHandle>},
}};

constexpr const ValueKindInfo& KindInfo(ValueKind kind) {
  const auto row = static_cast<size_t>(kind);
  return row < kValueKinds.size() ? kValueKinds[row] : kValueKinds[0];
}
constexpr const char* ValueKindName(ValueKind kind) { return KindInfo(kind).name; }

// The kind of a value: the first row its alternative belongs to, so an integer is Int, not Enum.
constexpr ValueKind KindOf(const Value& value) {
  for (const ValueKindInfo& k : kValueKinds)
    if (k.alternative == value.index()) return k.kind;
  return ValueKind::None;
}

// A kind's zero: 0, "", false, zero vectors, empty lists and bytes; none for the kinds that refer
// to something (objects, functions, routines, handles).
Value ZeroValue(ValueKind kind);

// [SECTION] Conversions: ValueTraits

template <class T> struct ValueTraits;  // conversions between C++ types and Value

#define HOTSHELL_VALUE_TRAITS(Type, Kind)                                                      \
  template <> struct ValueTraits<Type> {                                                      \
    static constexpr ValueKind kind = ValueKind::Kind;                                        \
    static Value To(const Type& v) { return v; }                                              \
    static Type From(const Value& v) { return ExpectValue<Type>(v, kind); }                   \
  };

template <class T>
T ExpectValue(const Value& v, ValueKind kind) {
  if (const T* p = std::get_if<T>(&v)) return *p;
  throw ReflectionError(std::string("expected a value of kind ") + ValueKindName(kind));
}

template <> struct ValueTraits<bool> {
  static constexpr ValueKind kind = ValueKind::Bool;
  static Value To(bool v) { return v; }
  static bool From(const Value& v) { return ExpectValue<bool>(v, kind); }
};
HOTSHELL_VALUE_TRAITS(std::string, String)
HOTSHELL_VALUE_TRAITS(Vector2, Vector2)
HOTSHELL_VALUE_TRAITS(Vector3, Vector3)
HOTSHELL_VALUE_TRAITS(Vector4, Vector4)
HOTSHELL_VALUE_TRAITS(Quaternion, Quaternion)
HOTSHELL_VALUE_TRAITS(Color, Color)
HOTSHELL_VALUE_TRAITS(std::vector<std::string>, StringList)
#undef HOTSHELL_VALUE_TRAITS

// Scripts hold bytes as strings, so a byte parameter takes text as well.
template <> struct ValueTraits<Bytes> {
  static constexpr ValueKind kind = ValueKind::Bytes;
  static Value To(const Bytes& v) { return v; }
  static Value To(Bytes&& v) { return std::move(v); }
  static Bytes From(const Value& v) {
    if (const Bytes* b = std::get_if<Bytes>(&v)) return *b;
    if (const std::string* s = std::get_if<std::string>(&v)) return Bytes(s->begin(), s->end());
    throw ReflectionError(std::string("expected a value of kind ") + ValueKindName(kind));
  }
};

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct ValueTraits<T> {
  static constexpr ValueKind kind = ValueKind::Int;
  static Value To(T v) { return static_cast<int64_t>(v); }
  // Only values the type holds exactly: a truncated or wrapped number would be a different one.
  static T From(const Value& v) {
    if (const int64_t* i = std::get_if<int64_t>(&v)) {
      if (std::in_range<T>(*i)) return static_cast<T>(*i);
    } else if (const double* d = std::get_if<double>(&v)) {
      constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
      constexpr double end = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;  // exact: a power of two
      if (*d == std::trunc(*d) && *d >= lo && *d < end) return static_cast<T>(*d);
    } else {
      throw ReflectionError("expected an integer");
    }
    throw ReflectionError("expected an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
                          std::to_string(std::numeric_limits<T>::max()));
  }
};

// Every number a script hands to C++ as a float or double passes here, once: it must be finite,
// and for a float within a float's range (a larger double has no float to convert to). A refusal
// says the value; the binding that called adds the member, so scripts get one kind of error.
template <class T>
  requires std::is_floating_point_v<T>
bool HoldsNumber(double d) {
  return std::isfinite(d) && std::abs(d) <= static_cast<double>(std::numeric_limits<T>::max());
}
template <class T>
  requires std::is_floating_point_v<T>
T CheckedNumber(double d) {
  if (HoldsNumber<T>(d)) return static_cast<T>(d);
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", d);
  throw ReflectionError(std::string(std::is_same_v<T, float> ? "expected a finite number within a float's range, not "
                                                               : "expected a finite number, not ") + text);
}

// A member's own range rule, refused the same way: the error says the range and the value, and
// the binding that called adds the member. With no upper bound the range reads "of <min> or more".
template <class T>
  requires std::is_arithmetic_v<T>
T CheckedRange(T value, T min, T max = std::numeric_limits<T>::max()) {
  if (value >= min && value <= max) return value;  // NaN fails both
  const char* what = std::is_integral_v<T> ? "an integer" : "a number";
  char text[112];
  if (max == std::numeric_limits<T>::max())
    std::snprintf(text, sizeof text, "expected %s of %g or more, not %.9g", what, static_cast<double>(min),
                  static_cast<double>(value));
  else
    std::snprintf(text, sizeof text, "expected %s from %g to %g, not %.9g", what, static_cast<double>(min),
                  static_cast<double>(max), static_cast<double>(value));
  throw ReflectionError(text);
}

template <class T>
  requires std::is_floating_point_v<T>
struct ValueTraits<T> {
  static constexpr ValueKind kind = ValueKind::Float;
  static Value To(T v) { return static_cast<double>(v); }
  static T From(const Value& v) {
    if (const double* d = std::get_if<double>(&v)) return CheckedNumber<T>(*d);
    if (const int64_t* i = std::get_if<int64_t>(&v)) return static_cast<T>(*i);
    throw ReflectionError("expected a number");
  }
};

template <class T>
  requires std::is_enum_v<T>
struct ValueTraits<T> {
  static constexpr ValueKind kind = ValueKind::Enum;
  static Value To(T v) { return static_cast<int64_t>(v); }
  static T From(const Value& v) { return static_cast<T>(ValueTraits<int64_t>::From(v)); }
};

template <class T>
  requires std::is_base_of_v<Object, T>
struct ValueTraits<T*> {
  static constexpr ValueKind kind = ValueKind::Object;
  static Value To(T* v) { return Ref<Object>(v); }
  static T* From(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    const Ref<Object>* r = std::get_if<Ref<Object>>(&v);
    if (!r) throw ReflectionError("expected an object");
    if (!r->get()) return nullptr;
    T* t = dynamic_cast<T*>(r->get());
    if (!t) throw ReflectionError("object of the wrong type");
    return t;
  }
};

template <class T>
  requires std::is_base_of_v<Object, T>
struct ValueTraits<Ref<T>> {
  static constexpr ValueKind kind = ValueKind::Object;
  static Value To(const Ref<T>& v) { return Ref<Object>(v.get()); }
  static Ref<T> From(const Value& v) { return Ref<T>(ValueTraits<T*>::From(v)); }
};

template <class T>
Value ToValue(T&& v) {
  return ValueTraits<std::decay_t<T>>::To(std::forward<T>(v));
}
template <class T>
T FromValue(const Value& v) {
  return ValueTraits<std::decay_t<T>>::From(v);
}
// The same for argument `index` of a call; a refusal names the argument.
template <class T>
T ArgumentFrom(std::span<const Value> args, size_t index) {
  try {
    return FromValue<T>(args[index]);
  } catch (const ReflectionError& e) {
    throw ReflectionError("argument " + std::to_string(index + 1) + ": " + e.what());
  }
}

// [SECTION] Callables, routines and handles

// A native callable offered to scripts.
template <class R, class... A>
class NativeFunction final : public Function {
 public:
  explicit NativeFunction(std::function<R(A...)> f) : _f(std::move(f)) {}
  Value Call(std::span<const Value> args) const override {
    if (args.size() != sizeof...(A)) throw ReflectionError("wrong number of arguments");
    return CallWith(args, std::index_sequence_for<A...>{});
  }

 private:
  template <size_t... I>
  Value CallWith([[maybe_unused]] std::span<const Value> args, std::index_sequence<I...>) const {
    if constexpr (std::is_void_v<R>) {
      _f(ArgumentFrom<std::decay_t<A>>(args, I)...);
      return {};
    } else {
      return ToValue(_f(ArgumentFrom<std::decay_t<A>>(args, I)...));
    }
  }
  std::function<R(A...)> _f;
};

template <> struct ValueTraits<std::shared_ptr<Function>> {
  static constexpr ValueKind kind = ValueKind::Function;
  static Value To(const std::shared_ptr<Function>& f) { return f ? Value(f) : Value(); }
  static std::shared_ptr<Function> From(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    return ExpectValue<std::shared_ptr<Function>>(v, kind);
  }
};

// A callback parameter: a script function (or none, giving an empty std::function).
template <class R, class... A>
struct ValueTraits<std::function<R(A...)>> {
  static constexpr ValueKind kind = ValueKind::Function;
  static Value To(const std::function<R(A...)>& f) {
    if (!f) return {};
    return std::shared_ptr<Function>(std::make_shared<NativeFunction<R, A...>>(f));
  }
  static std::function<R(A...)> From(const Value& v) {
    std::shared_ptr<Function> fn = ValueTraits<std::shared_ptr<Function>>::From(v);
    if (!fn) return {};
    return [fn](A... args) -> R {
      const std::array<Value, sizeof...(A)> values{ToValue(args)...};
      Value result = fn->Call(values);
      if constexpr (!std::is_void_v<R>) return FromValue<R>(result);
    };
  }
};

// A routine returned by a native method; a script starts it with StartCoroutine. A script
// function given where a routine is expected runs as one (see Function::ToRoutine).
template <> struct ValueTraits<Routine> {
  static constexpr ValueKind kind = ValueKind::Routine;
  static Value To(Routine r) {
    auto box = std::make_shared<PendingRoutine>();
    box->routine = std::move(r);
    return box;
  }
  static Routine From(const Value& v);
};

// Shared native resources that are not objects (templates, requests) travel as opaque handles.
template <class T>
  requires(!std::is_base_of_v<Object, T> && !std::is_same_v<std::remove_const_t<T>, Function> &&
           !std::is_same_v<std::remove_const_t<T>, PendingRoutine>)
struct ValueTraits<std::shared_ptr<T>> {
  static constexpr ValueKind kind = ValueKind::Handle;
  static Value To(const std::shared_ptr<T>& p) {
    if (!p) return {};
    return NativeHandle{std::const_pointer_cast<void>(std::static_pointer_cast<const void>(p)),
                        typeid(std::remove_const_t<T>)};
  }
  static std::shared_ptr<T> From(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return nullptr;
    const NativeHandle* h = std::get_if<NativeHandle>(&v);
    if (!h) throw ReflectionError("expected a native handle");
    if (h->type != typeid(std::remove_const_t<T>)) throw ReflectionError("native handle of the wrong type");
    return std::static_pointer_cast<T>(h->pointer);
  }
};

}  // namespace hotshell
