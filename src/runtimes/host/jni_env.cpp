// [SECTION] The VM and the calling thread's environment
// [SECTION] Errors
// [SECTION] Strings
// [SECTION] The player class's native methods
#include "runtimes/host/jni_env.h"

#include <utf8.h>

#include <atomic>
#include <exception>
#include <iterator>

#include "engine/engine.h"

namespace hotshell::host::jni {
namespace {

// Read by Java threads that call back in, written once on the main thread.
std::atomic<JavaVM*> g_vm{nullptr};
jobject g_loader = nullptr;  // the player class's class loader, a global reference

constexpr jint kJniVersion = JNI_VERSION_1_6;  // what both the desktop JVM and a phone's VM speak

// The desktop JDK's header declares the attach functions with void**, a phone's with JNIEnv**;
// neither converts to the other, so the call takes whichever form the header offers.
template <typename Vm>
jint AttachAsDaemon(Vm* vm, JNIEnv** env, JavaVMAttachArgs* args) {
  if constexpr (requires { vm->AttachCurrentThreadAsDaemon(env, args); })
    return vm->AttachCurrentThreadAsDaemon(env, args);
  else
    return vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(env), args);
}

}  // namespace

// [SECTION] The VM and the calling thread's environment

JavaVM* Vm() { return g_vm.load(); }

JNIEnv* Env() {
  JavaVM* vm = g_vm.load();
  if (!vm) throw Error("no host: no Java VM is running");
  JNIEnv* env = nullptr;
  const jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (rc == JNI_OK) return env;
  if (rc != JNI_EDETACHED) throw Error("host: the Java VM does not offer JNI " + std::to_string(kJniVersion));
  // A thread of ours that has not talked to the VM yet (on a phone, the engine's own thread).
  JavaVMAttachArgs args{kJniVersion, const_cast<char*>("hotshell"), nullptr};
  if (AttachAsDaemon(vm, &env, &args) != JNI_OK) throw Error("host: cannot attach this thread to the Java VM");
  return env;
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity) : _env(env) {
  if (env->PushLocalFrame(capacity) != 0) {
    env->ExceptionClear();
    throw Error("host: out of JNI local references");
  }
}

std::string BinaryName(std::string_view dottedName) {
  std::string out(dottedName);
  for (char& c : out)
    if (c == '.') c = '/';
  return out;
}

jclass FindClass(JNIEnv* env, std::string_view dottedName) {
  if (!g_loader) throw Error("no host: no Java VM is running");
  jstring name = ToJava(env, dottedName);
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID forName = env->GetStaticMethodID(classClass, "forName",
                                             "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;");
  ThrowIfPending(env, "host: java.lang.Class.forName");
  auto found = static_cast<jclass>(env->CallStaticObjectMethod(classClass, forName, name, JNI_TRUE, g_loader));
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(classClass);
  ThrowIfPending(env, dottedName);
  return found;
}

// [SECTION] Errors

namespace {

// The throwable's toString(), or a fixed text when even that fails.
std::string DescribeThrowable(JNIEnv* env, jthrowable error) {
  LocalFrame frame(env, 4);
  jclass type = env->GetObjectClass(error);
  jmethodID toString = env->GetMethodID(type, "toString", "()Ljava/lang/String;");
  if (!toString) {
    env->ExceptionClear();
    return "a Java exception";
  }
  auto text = static_cast<jstring>(env->CallObjectMethod(error, toString));
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return "a Java exception";
  }
  return FromJava(env, text);
}

}  // namespace

void ThrowIfPending(JNIEnv* env, std::string_view context) {
  if (!env->ExceptionCheck()) return;
  jthrowable error = env->ExceptionOccurred();
  env->ExceptionClear();
  std::string text = DescribeThrowable(env, error);
  env->DeleteLocalRef(error);
  throw Error(std::string(context) + ": " + text);
}

// [SECTION] Strings

jstring ToJava(JNIEnv* env, std::string_view utf8) {
  // Each byte that starts no valid sequence becomes one U+FFFD; the valid runs between convert
  // as they are.
  std::u16string units;
  units.reserve(utf8.size());
  for (auto it = utf8.begin(); it != utf8.end();) {
    const auto invalid = utf8::find_invalid(it, utf8.end());
    utf8::unchecked::utf8to16(it, invalid, std::back_inserter(units));
    if (invalid == utf8.end()) break;
    units += u'\uFFFD';
    it = invalid + 1;
  }
  jstring s = env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
  ThrowIfPending(env, "host: making a Java string");
  return s;
}

std::string FromJava(JNIEnv* env, jstring text) {
  if (!text) return {};
  const jsize length = env->GetStringLength(text);
  std::u16string units(static_cast<size_t>(length), u'\0');
  env->GetStringRegion(text, 0, length, reinterpret_cast<jchar*>(units.data()));
  // A Java string may hold surrogates that pair with nothing; UTF-8 has no form for them.
  const auto lead = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  const auto trail = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  for (size_t i = 0; i < units.size(); ++i) {
    if (lead(units[i]) && i + 1 < units.size() && trail(units[i + 1])) ++i;
    else if (lead(units[i]) || trail(units[i])) units[i] = u'\uFFFD';
  }
  return utf8::utf16to8(units);
}

// [SECTION] The player class's native methods

namespace {

// HotshellPlayer.queueMessage: runs on whatever Java thread calls it. No C++ exception may
// unwind into the VM, so failures become a Java RuntimeException for the caller.
void JNICALL QueueMessage(JNIEnv* env, jclass, jstring objectName, jstring operation, jstring text) {
  try {
    Engine::Main().QueueMessage(FromJava(env, objectName), FromJava(env, operation), FromJava(env, text));
  } catch (const std::exception& e) {
    if (jclass runtime = env->FindClass("java/lang/RuntimeException")) env->ThrowNew(runtime, e.what());
  }
}

}  // namespace

void Adopt(JavaVM* vm, JNIEnv* env) {
  LocalFrame frame(env, 4);
  jclass player = env->FindClass(BinaryName(kPlayerClass).c_str());
  ThrowIfPending(env, std::string("host: the player class ") + kPlayerClass);
  static const JNINativeMethod methods[] = {
      {const_cast<char*>("queueMessage"),
       const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&QueueMessage)},
  };
  env->RegisterNatives(player, methods, 1);
  ThrowIfPending(env, std::string("host: binding ") + kPlayerClass + ".queueMessage");
  jclass classClass = env->FindClass("java/lang/Class");
  jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  jobject loader = env->CallObjectMethod(player, getLoader);
  ThrowIfPending(env, std::string("host: the class loader of ") + kPlayerClass);
  g_loader = env->NewGlobalRef(loader);
  g_vm.store(vm);
}

}  // namespace hotshell::host::jni

namespace hotshell::host {

bool Connected() { return jni::Vm() != nullptr; }

}  // namespace hotshell::host
