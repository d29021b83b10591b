#pragma once
// Our stand-in for a phone's <jni.h>, made for one job: compiling the host bridge
// (src/runtimes/host/) against the JNI signatures a phone's VM declares where they differ from
// the desktop JDK's — the attach functions take JNIEnv**, the strings in JNINativeMethod and
// JavaVMAttachArgs are const. It declares only what the bridge uses, in the C++ member-function
// form the bridge calls; nothing is defined, and nothing compiled against it is ever linked
// (target hotshell_host_android_check in tests/CMakeLists.txt).
#include <cstdint>

// [SECTION] Primitive and reference types

using jint = int32_t;
using jboolean = uint8_t;
using jchar = uint16_t;
using jsize = jint;

namespace hotshell_jni_stand_in {
// References form a hierarchy, so a class, string or throwable passes where an object is asked.
struct Object {};
struct Class : Object {};
struct String : Object {};
struct Throwable : Object {};
struct Method;
}  // namespace hotshell_jni_stand_in

using jobject = hotshell_jni_stand_in::Object*;
using jclass = hotshell_jni_stand_in::Class*;
using jstring = hotshell_jni_stand_in::String*;
using jthrowable = hotshell_jni_stand_in::Throwable*;
using jmethodID = hotshell_jni_stand_in::Method*;

union jvalue {
  jint i;
  jobject l;
};

// [SECTION] Constants and linkage

#define JNI_FALSE 0
#define JNI_TRUE 1

#define JNI_OK 0
#define JNI_ERR (-1)
#define JNI_EDETACHED (-2)

#define JNI_VERSION_1_6 0x00010006

#define JNIEXPORT __attribute__((visibility("default")))
#define JNICALL

// [SECTION] Structures

struct JNINativeMethod {
  const char* name;
  const char* signature;
  void* fnPtr;
};

struct JavaVMAttachArgs {
  jint version;
  const char* name;
  jobject group;
};

// [SECTION] The thread's environment and the VM

struct JNIEnv {
  jclass FindClass(const char* name);
  jint ThrowNew(jclass type, const char* message);
  jthrowable ExceptionOccurred();
  void ExceptionClear();
  jboolean ExceptionCheck();

  jint PushLocalFrame(jint capacity);
  jobject PopLocalFrame(jobject result);
  jobject NewGlobalRef(jobject ref);
  void DeleteGlobalRef(jobject ref);
  void DeleteLocalRef(jobject ref);

  jclass GetObjectClass(jobject target);
  jmethodID GetMethodID(jclass type, const char* name, const char* signature);
  jmethodID GetStaticMethodID(jclass type, const char* name, const char* signature);
  jobject CallObjectMethod(jobject target, jmethodID method, ...);
  jint CallIntMethod(jobject target, jmethodID method, ...);
  void CallVoidMethodA(jobject target, jmethodID method, const jvalue* args);
  jobject CallStaticObjectMethod(jclass type, jmethodID method, ...);
  void CallStaticVoidMethodA(jclass type, jmethodID method, const jvalue* args);

  jstring NewString(const jchar* units, jsize length);
  jsize GetStringLength(jstring text);
  void GetStringRegion(jstring text, jsize start, jsize length, jchar* units);

  jint RegisterNatives(jclass type, const JNINativeMethod* methods, jint count);
};

struct JavaVM {
  jint GetEnv(void** env, jint version);
  jint AttachCurrentThread(JNIEnv** env, void* args);
  jint AttachCurrentThreadAsDaemon(JNIEnv** env, void* args);
};
