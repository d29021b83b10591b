#pragma once
// Host bridge: handles to the host's Java classes and objects, static field reads, void calls
// with int and string arguments, and host → shell messages.
//
// The host is a Java VM: on a phone the app's own VM, on the desktop an embedded JVM that
// StartVm finds and starts at run time. With no VM (the desktop without --host) every handle
// fails to open with an Error, which is how the bridge runs in no-host mode.
//
// Host → shell messages: the engine's Java player class offers the static native method
//   HotshellPlayer.queueMessage(String objectName, String operation, String text)
// which any Java thread may call. It queues the message on the engine (Engine::QueueMessage);
// the frame loop delivers it on the main thread at the start of the next frame to the named
// operation of the named scene object.
//
// Everything else here is main-thread only. Strings cross as UTF-8 on our side and UTF-16 on
// the Java side (not JNI's modified UTF-8), so characters outside the BMP survive both ways.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hotshell::host {

// The engine's Java player class and its static field holding the app's current activity.
inline constexpr const char* kPlayerClass = "org.hotshell.engine.HotshellPlayer";
inline constexpr const char* kCurrentActivityField = "currentActivity";

// A failure of the host: no VM, a class or member that is not there, or a Java exception
// (its text is the exception's toString()).
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An argument of a host call: a Java int or a Java string.
using Arg = std::variant<int32_t, std::string>;

struct VmOptions {
  std::vector<std::string> classPath;  // jars and class folders
  std::vector<std::string> options;    // further VM options, e.g. "-Xcheck:jni"
};

// Starts the embedded JVM of the desktop once per process: libjvm is looked up in JAVA_HOME,
// /usr/lib/jvm/default-java, the JDK the build used, then the `java` on PATH. A VM that is
// already running is kept (a second one cannot be made). Throws Error.
void StartVm(const VmOptions& options);
// True when a VM is there to talk to.
bool Connected();

class Object;

// A handle to a Java class (a global reference). Empty when default-made or disposed.
class Class {
 public:
  Class() = default;
  // Opens the class by its dotted name; throws Error when there is no host or no such class.
  explicit Class(std::string_view name);
  ~Class();
  Class(Class&& other) noexcept;
  Class& operator=(Class&& other) noexcept;
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  explicit operator bool() const { return _ref != nullptr; }
  const std::string& name() const { return _name; }
  void Dispose();  // releases the reference; harmless when empty. Throws Error

  // Reads a public static field of any object type; a null field gives an empty Object.
  Object GetStaticObject(std::string_view field) const;
  // Calls a public static void method whose parameters are the arguments' kinds, in order.
  void CallStatic(std::string_view method, std::initializer_list<Arg> args = {}) const;

 private:
  void* _ref = nullptr;  // jclass, a global reference
  std::string _name;
};

// A handle to a Java object (a global reference). Empty when default-made, disposed, or read
// from a null field.
class Object {
 public:
  Object() = default;
  ~Object();
  Object(Object&& other) noexcept;
  Object& operator=(Object&& other) noexcept;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  explicit operator bool() const { return _ref != nullptr; }
  void Dispose();

  // Calls a public void method whose parameters are the arguments' kinds, in order:
  //   activity.Call("GetUnityMsg", {1001, std::string("callLoginSdk")});
  // A Java exception comes back as an Error and is cleared on the Java side.
  void Call(std::string_view method, std::initializer_list<Arg> args = {}) const;

 private:
  friend class Class;
  explicit Object(void* globalRef) : _ref(globalRef) {}
  void* _ref = nullptr;  // jobject, a global reference
};

}  // namespace hotshell::host
