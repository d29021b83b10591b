#pragma once
// The JNI side of the host bridge, shared by its implementation files and the tests' JVM host.
// Not a public header: the rest of the shell speaks through platform/host_bridge.h.
#include <jni.h>

#include <string>
#include <string_view>

#include "runtimes/host_bridge.h"

namespace hotshell::host::jni {

// The VM the bridge talks to, or nullptr. How it is obtained is the only thing that differs
// between platforms: the desktop starts one (desktop_vm.cpp), a phone's app hands its own over
// when it loads the shell's library (android_vm.cpp). Either way it ends up in Adopt.
JavaVM* Vm();
// Takes the VM and binds the player class's native methods; throws Error when that class is
// not on the VM's class path.
void Adopt(JavaVM* vm, JNIEnv* env);

// The calling thread's JNIEnv, attaching the thread if needed. Throws Error when there is no VM.
JNIEnv* Env();

// Every bridge operation runs inside one local frame, so the local references it makes are gone
// when it returns: the main thread never returns to Java, and would otherwise keep them all.
class LocalFrame {
 public:
  LocalFrame(JNIEnv* env, jint capacity);
  ~LocalFrame() { _env->PopLocalFrame(nullptr); }
  LocalFrame(const LocalFrame&) = delete;
  LocalFrame& operator=(const LocalFrame&) = delete;

 private:
  JNIEnv* _env;
};

// If a Java exception is pending: clears it and throws Error("<context>: <exception text>").
void ThrowIfPending(JNIEnv* env, std::string_view context);

// UTF-8 ↔ Java strings. Malformed UTF-8 and unpaired surrogates become U+FFFD; a null jstring
// reads as the empty string.
jstring ToJava(JNIEnv* env, std::string_view utf8);
std::string FromJava(JNIEnv* env, jstring text);

// "org.hotshell.engine.HotshellPlayer" → "org/hotshell/engine/HotshellPlayer"
std::string BinaryName(std::string_view dottedName);

// Finds a class by its dotted name through the player class's loader (a local reference).
// Plain FindClass would not do on a phone: from a thread the app did not start it sees only
// the system's classes. Throws Error.
jclass FindClass(JNIEnv* env, std::string_view dottedName);

}  // namespace hotshell::host::jni
