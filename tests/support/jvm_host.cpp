/*
 * Drives the Java desktop host activity from C++ through JNI, and counts live JNI references
 * through JVMTI. Install starts the JVM if needed and makes an activity current; the calls on the
 * activity then look it up again each time in the player class's static field, so they need an
 * Install first. They work inside a local frame and turn a pending Java exception into a C++ one.
 * The last sender thread is held in a global reference from StartSender until JoinSender has
 * waited for it.
 */
#include "support/jvm_host.h"

#include <jvmti.h>

#include <stdexcept>

#include "app/desktop_host.h"
#include "runtimes/host/jni_env.h"

namespace hotshell::testing {
namespace {

namespace jni = host::jni;

jobject g_sender = nullptr;  // a global reference to the last started sender thread

// JNI forbids most calls while a Java exception is pending, so this follows the lookups and calls
// that can raise one; `what` names the step.
void Check(JNIEnv* env, const char* what) { jni::ThrowIfPending(env, what); }

// The current activity as a local reference in the caller's frame.
jobject Activity(JNIEnv* env) {
  jclass player = jni::FindClass(env, host::kPlayerClass);
  jfieldID field = env->GetStaticFieldID(player, host::kCurrentActivityField, "Ljava/lang/Object;");
  Check(env, "currentActivity");
  jobject activity = env->GetStaticObjectField(player, field);
  // With no current activity the field is null, and JNI does not define a method call on a null
  // object.
  if (!activity) throw std::runtime_error("no desktop host activity is installed");
  return activity;
}

jmethodID ActivityMethod(JNIEnv* env, jobject activity, const char* name, const char* sig) {
  // Looked up on the object's own class, because the field is declared as a plain Object.
  jmethodID id = env->GetMethodID(env->GetObjectClass(activity), name, sig);
  Check(env, name);
  return id;
}

jobjectArray ToJavaArray(JNIEnv* env, const std::vector<std::string>& texts) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray out = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
  Check(env, "String[]");
  for (size_t i = 0; i < texts.size(); ++i) {
    jstring s = jni::ToJava(env, texts[i]);
    env->SetObjectArrayElement(out, static_cast<jsize>(i), s);
    // Released in the loop so that a long list does not fill the caller's frame, which StartSender
    // opens for 8 references.
    env->DeleteLocalRef(s);
  }
  return out;
}

}  // namespace

void EnsureJvm() {
  // The first call starts the JVM and later ones do nothing. If the start throws, the static stays
  // uninitialised and the next call tries again.
  static const bool started = [] {
    app::StartDesktopHost({"-Xcheck:jni"});
    return true;
  }();
  (void)started;
}

void DesktopHost::Install() {
  EnsureJvm();
  host::Class(app::kDesktopHostActivity).CallStatic("install");
}

void DesktopHost::Uninstall() { host::Class(app::kDesktopHostActivity).CallStatic("uninstall"); }

std::vector<std::string> DesktopHost::TakeCalls() {
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 16);
  jobject activity = Activity(env);
  auto calls = static_cast<jobjectArray>(
      env->CallObjectMethod(activity, ActivityMethod(env, activity, "takeCalls", "()[Ljava/lang/String;")));
  Check(env, "takeCalls");
  std::vector<std::string> out;
  const jsize n = env->GetArrayLength(calls);
  for (jsize i = 0; i < n; ++i) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(calls, i));
    out.push_back(jni::FromJava(env, s));
    // The list may be longer than the frame's 16 references, so each string is released once it is
    // copied.
    env->DeleteLocalRef(s);
  }
  return out;
}

void DesktopHost::SetAnswering(bool on) {
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 8);
  jobject activity = Activity(env);
  env->CallVoidMethod(activity, ActivityMethod(env, activity, "setAnswering", "(Z)V"), on ? JNI_TRUE : JNI_FALSE);
  Check(env, "setAnswering");
}

std::string DesktopHost::DeviceId() {
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 8);
  jobject activity = Activity(env);
  auto id = static_cast<jstring>(
      env->CallObjectMethod(activity, ActivityMethod(env, activity, "getDeviceId", "()Ljava/lang/String;")));
  Check(env, "getDeviceId");
  return jni::FromJava(env, id);
}

void DesktopHost::FailNextCall(const std::string& message) {
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 8);
  jobject activity = Activity(env);
  env->CallVoidMethod(activity, ActivityMethod(env, activity, "failNextCall", "(Ljava/lang/String;)V"),
                      jni::ToJava(env, message));
  Check(env, "failNextCall");
}

void DesktopHost::StartSender(const std::string& objectName, const std::string& operation,
                              const std::vector<std::string>& texts) {
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 8);
  jclass host = jni::FindClass(env, app::kDesktopHostActivity);
  jmethodID send = env->GetStaticMethodID(host, "sendFromNewThread",
                                          "(Ljava/lang/String;Ljava/lang/String;[Ljava/lang/String;)Ljava/lang/Thread;");
  Check(env, "sendFromNewThread");
  jobject thread = env->CallStaticObjectMethod(host, send, jni::ToJava(env, objectName), jni::ToJava(env, operation),
                                               ToJavaArray(env, texts));
  Check(env, "sendFromNewThread");
  // Only the latest thread is tracked: JoinSender does not wait for an earlier one that was never
  // joined.
  if (g_sender) env->DeleteGlobalRef(g_sender);
  // The local reference ends with this frame; the global one keeps the thread reachable for a
  // later JoinSender.
  g_sender = env->NewGlobalRef(thread);
}

void DesktopHost::JoinSender() {
  // Joining with no sender started, or a second time, does nothing.
  if (!g_sender) return;
  JNIEnv* env = jni::Env();
  jni::LocalFrame frame(env, 4);
  jmethodID join = env->GetMethodID(env->FindClass("java/lang/Thread"), "join", "()V");
  Check(env, "Thread.join");
  env->CallVoidMethod(g_sender, join);
  Check(env, "Thread.join");
  env->DeleteGlobalRef(g_sender);
  g_sender = nullptr;
}

void DesktopHost::SendFromJavaThread(const std::string& objectName, const std::string& operation,
                                     const std::vector<std::string>& texts) {
  StartSender(objectName, operation, texts);
  JoinSender();
}

// [SECTION] Counting references

namespace {

// What CountRoot receives through JVMTI's user data pointer: the thread to match and the running
// totals.
struct RootCount {
  jlong mainThreadId = 0;
  JniReferences counted;
};

// Must not be zero, since JVMTI reports a tag of 0 for untagged objects.
constexpr jlong kBridgeTag = 0x6b696c6e;

// Runs inside the VM's heap walk, where JNI calls are not allowed, so it only reads its arguments
// and adds to the totals.
jint JNICALL CountRoot(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* info, jlong, jlong, jlong, jlong* tag,
                       jlong*, jint, void* userData) {
  auto* count = static_cast<RootCount*>(userData);
  // Only objects we tagged: the VM makes and drops global references of its own at any time.
  if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL && tag && *tag == kBridgeTag) ++count->counted.bridgeGlobals;
  // Locals are picked by thread and not by tag, so a reference to any object counts.
  if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL && info && info->jni_local.thread_id == count->mainThreadId)
    ++count->counted.mainThreadLocals;
  return 0;  // roots only: do not walk on into the heap
}

jvmtiEnv* Jvmti() {
  static jvmtiEnv* env = [] {
    jvmtiEnv* e = nullptr;
    if (jni::Vm()->GetEnv(reinterpret_cast<void**>(&e), JVMTI_VERSION_1_2) != JNI_OK)
      throw std::runtime_error("JVMTI is not available");
    jvmtiCapabilities caps{};
    // SetTag and FollowReferences both require this capability, and it has to be added before
    // either is used.
    caps.can_tag_objects = 1;
    if (e->AddCapabilities(&caps) != JVMTI_ERROR_NONE) throw std::runtime_error("JVMTI cannot tag objects");
    return e;
  }();
  return env;
}

}  // namespace

// Tags the player class and the current activity, then lets the VM report its heap roots to
// CountRoot. Tags stay on objects between calls, so an activity tagged by an earlier count is
// still counted after another has replaced it, as long as a global reference holds it.
JniReferences CountJniReferences() {
  JNIEnv* env = jni::Env();
  RootCount count;
  {
    // This scope closes before the walk, so the local references made here are gone and do not add
    // to mainThreadLocals.
    jni::LocalFrame frame(env, 4);
    jclass threadClass = env->FindClass("java/lang/Thread");
    jobject current =
        env->CallStaticObjectMethod(threadClass, env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;"));
    Check(env, "Thread.currentThread");
    // JVMTI reports the owner of a local reference by this same Java thread id.
    count.mainThreadId = env->CallLongMethod(current, env->GetMethodID(threadClass, "getId", "()J"));
    Check(env, "Thread.getId");
    jclass player = jni::FindClass(env, host::kPlayerClass);
    Jvmti()->SetTag(player, kBridgeTag);
    jfieldID field = env->GetStaticFieldID(player, host::kCurrentActivityField, "Ljava/lang/Object;");
    Check(env, "currentActivity");
    // Having no activity is allowed here, unlike in Activity: then just the class is tagged.
    if (jobject activity = env->GetStaticObjectField(player, field)) Jvmti()->SetTag(activity, kBridgeTag);
  }
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = &CountRoot;
  // With no initial object given, the walk starts from the heap roots, which include the JNI
  // references.
  if (Jvmti()->FollowReferences(0, nullptr, nullptr, &callbacks, &count) != JVMTI_ERROR_NONE)
    throw std::runtime_error("JVMTI FollowReferences failed");
  return count.counted;
}

}  // namespace hotshell::testing
