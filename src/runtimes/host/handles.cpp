// Class and Object handles: global references, each call inside its own local frame.
#include <utility>

#include "runtimes/host/jni_env.h"

namespace hotshell::host {
namespace {

// "(ILjava/lang/String;)V" for {int, string}; fills the JNI argument array alongside.
std::string Signature(JNIEnv* env, std::initializer_list<Arg> args, std::vector<jvalue>& values) {
  // Strings become local references in the caller's frame, so that frame must be open before this
  // runs and stay open until the call is made. No arguments give "()V"; the return type is void in
  // every case.
  std::string sig = "(";
  for (const Arg& a : args) {
    jvalue v{};
    if (const int32_t* i = std::get_if<int32_t>(&a)) {
      sig += 'I';
      v.i = *i;
    } else {
      sig += "Ljava/lang/String;";
      v.l = jni::ToJava(env, std::get<std::string>(a));
    }
    values.push_back(v);
  }
  return sig + ")V";
}

// Room for a reference per argument, though integers need none, plus four for others such as the
// target's class: two arguments give 6.
jint FrameSize(std::initializer_list<Arg> args) { return static_cast<jint>(args.size()) + 4; }

// Empties the handle as it releases it, so a second Dispose does nothing. A null handle returns
// before asking for an Env, so empty and moved-from handles need no VM.
void DeleteGlobal(void*& ref) {
  if (!ref) return;
  // A reference can only exist while the VM does, which then lives until the process ends.
  jni::Env()->DeleteGlobalRef(static_cast<jobject>(std::exchange(ref, nullptr)));
}

}  // namespace

// [SECTION] Class

Class::Class(std::string_view name) : _name(name) {
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 4);
  jclass found = jni::FindClass(env, name);
  // The class found is a local reference that ends with the frame; the global one outlasts it and
  // is valid on other threads.
  _ref = env->NewGlobalRef(found);
}

// Destructors are noexcept, so an Error leaving this one would end the process.
Class::~Class() {
  try {
    Dispose();
  } catch (const Error&) {  // only without a VM, when there is nothing left to release
  }
}

// The source is left null, so just one handle deletes the reference.
Class::Class(Class&& other) noexcept : _ref(std::exchange(other._ref, nullptr)), _name(std::move(other._name)) {}

Class& Class::operator=(Class&& other) noexcept {
  // Without this test, self-assignment would release the very reference it is about to keep.
  if (this != &other) {
    Dispose();
    _ref = std::exchange(other._ref, nullptr);
    _name = std::move(other._name);
  }
  return *this;
}

void Class::Dispose() { DeleteGlobal(_ref); }

// Finds public fields, inherited ones included. Pending Java exceptions are checked between steps,
// because JNI permits few calls while one is pending.
Object Class::GetStaticObject(std::string_view field) const {
  if (!_ref) throw Error("host: reading " + std::string(field) + " of a disposed class handle");
  const std::string context = _name + "." + std::string(field);
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 8);
  // Through reflection, so the field may be declared with any object type.
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID getField = env->GetMethodID(classClass, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
  jclass fieldClass = env->FindClass("java/lang/reflect/Field");
  jmethodID get = env->GetMethodID(fieldClass, "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
  jmethodID getModifiers = env->GetMethodID(fieldClass, "getModifiers", "()I");
  jni::ThrowIfPending(env, context);
  jobject reflected = env->CallObjectMethod(static_cast<jclass>(_ref), getField, jni::ToJava(env, field));
  jni::ThrowIfPending(env, context);
  const jint modifiers = env->CallIntMethod(reflected, getModifiers);
  jni::ThrowIfPending(env, context);
  constexpr jint kStatic = 0x0008;  // java.lang.reflect.Modifier.STATIC
  // The read below passes no receiver, which works for static fields alone. Public static final is
  // 0x19 and passes; public final is 0x11 and is refused.
  if (!(modifiers & kStatic)) throw Error(context + ": not a static field");
  // Reflection boxes primitives, so an int field arrives as a java.lang.Integer.
  jobject value = env->CallObjectMethod(reflected, get, nullptr);
  jni::ThrowIfPending(env, context);
  // The Object takes over the global reference. A null field gives an empty handle, on which Call
  // throws.
  return Object(value ? env->NewGlobalRef(value) : nullptr);
}

void Class::CallStatic(std::string_view method, std::initializer_list<Arg> args) const {
  if (!_ref) throw Error("host: calling " + std::string(method) + " on a disposed class handle");
  const std::string context = _name + "." + std::string(method);
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, FrameSize(args));
  std::vector<jvalue> values;
  const std::string sig = Signature(env, args, values);
  auto cls = static_cast<jclass>(_ref);
  // Parameter types must match exactly: an integer argument finds a method taking int, not long or
  // Integer. A failed lookup leaves an exception pending, so it is checked before the id is used.
  jmethodID id = env->GetStaticMethodID(cls, std::string(method).c_str(), sig.c_str());
  jni::ThrowIfPending(env, context);
  env->CallStaticVoidMethodA(cls, id, values.data());
  // Catches what the Java method itself threw, which would otherwise stay pending into later JNI
  // calls.
  jni::ThrowIfPending(env, context);
}

// [SECTION] Object

Object::~Object() {
  try {
    Dispose();
  } catch (const Error&) {
  }
}

Object::Object(Object&& other) noexcept : _ref(std::exchange(other._ref, nullptr)) {}

Object& Object::operator=(Object&& other) noexcept {
  if (this != &other) {
    Dispose();
    _ref = std::exchange(other._ref, nullptr);
  }
  return *this;
}

void Object::Dispose() { DeleteGlobal(_ref); }

void Object::Call(std::string_view method, std::initializer_list<Arg> args) const {
  if (!_ref) throw Error("host: calling " + std::string(method) + " on an empty object handle");
  const std::string context(method);
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, FrameSize(args));
  std::vector<jvalue> values;
  const std::string sig = Signature(env, args, values);
  auto target = static_cast<jobject>(_ref);
  // The lookup starts from the object's runtime class, so methods its declared type lacks are
  // found too.
  jclass type = env->GetObjectClass(target);
  jmethodID id = env->GetMethodID(type, context.c_str(), sig.c_str());
  jni::ThrowIfPending(env, context);
  env->CallVoidMethodA(target, id, values.data());
  jni::ThrowIfPending(env, context);
}

}  // namespace hotshell::host
