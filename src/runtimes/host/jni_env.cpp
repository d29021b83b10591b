// [SECTION] The VM and the calling thread's environment
// [SECTION] Errors
// [SECTION] Strings
// [SECTION] The player class's native methods
#include "runtimes/host/jni_env.h"

#include <atomic>
#include <exception>

#include "engine/engine.h"
#include "services/codec.h"

namespace hotshell::host::jni {
namespace {

// Read by Java threads that call back in, written once on the main thread.
std::atomic<JavaVM*> g_vm{nullptr};
jobject g_loader = nullptr;  // the player class's class loader, a global reference

constexpr jint kJniVersion = JNI_VERSION_1_6;  // what both the desktop JVM and a phone's VM speak

}  // namespace

// [SECTION] The VM and the calling thread's environment

JavaVM* Vm() { return g_vm.load(); }

JNIEnv* Env() {
  JavaVM* vm = g_vm.load();
  if (!vm) throw Error("no host: no Java VM is running");
  void* env = nullptr;
  const jint rc = vm->GetEnv(&env, kJniVersion);
  if (rc == JNI_OK) return static_cast<JNIEnv*>(env);
  if (rc != JNI_EDETACHED) throw Error("host: the Java VM does not offer JNI " + std::to_string(kJniVersion));
  // A thread of ours that has not talked to the VM yet (on a phone, the engine's own thread).
  JavaVMAttachArgs args{kJniVersion, const_cast<char*>("hotshell"), nullptr};
  if (vm->AttachCurrentThreadAsDaemon(&env, &args) != JNI_OK) throw Error("host: cannot attach this thread to the Java VM");
  return static_cast<JNIEnv*>(env);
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

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed input yields U+FFFD for one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length = 0;
  char32_t cp = 0, minimum = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, cp = lead & 0x1F, minimum = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, cp = lead & 0x0F, minimum = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, cp = lead & 0x07, minimum = 0x10000;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return cp;
}

using codec::AppendUtf8;

}  // namespace

jstring ToJava(JNIEnv* env, std::string_view utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = DecodeUtf8(utf8, i);
    if (cp < 0x10000) {
      units += static_cast<char16_t>(cp);
    } else {
      units += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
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
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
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
