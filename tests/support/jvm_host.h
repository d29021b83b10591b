#pragma once
// The tests' Java host: one JVM per process (a second cannot be made), started on first use with
// the player class, the desktop host activity and -Xcheck:jni, then shared by every test.
//
// Tests that need it live in files named *_jvm_test.cpp; they build into a separate executable
// per folder labelled "jvm", which the sanitized run leaves out (the JVM's signal handling and
// its own allocations do not mix with the address sanitizer).
#include <cstdint>
#include <string>
#include <vector>

namespace hotshell::testing {

void EnsureJvm();

// The current desktop host activity, reached through JNI.
class DesktopHost {
 public:
  static void Install();    // a fresh activity becomes the current one
  static void Uninstall();  // no current activity
  // The calls the shell made since the last take, each "method\targ\t…".
  static std::vector<std::string> TakeCalls();
  static void SetAnswering(bool on);
  static std::string DeviceId();
  static void FailNextCall(const std::string& message);
  // Queues each text for the operation of the object from a new Java thread, and waits for
  // that thread to finish.
  static void SendFromJavaThread(const std::string& objectName, const std::string& operation,
                                 const std::vector<std::string>& texts);
  // The same without waiting; JoinSender waits.
  static void StartSender(const std::string& objectName, const std::string& operation,
                          const std::vector<std::string>& texts);
  static void JoinSender();
};

// JNI references alive now, counted by the VM itself (heap roots seen through JVMTI).
struct JniReferences {
  int64_t bridgeGlobals = 0;     // global references to the player class or a host activity
  int64_t mainThreadLocals = 0;  // local references of the calling thread
};
JniReferences CountJniReferences();

}  // namespace hotshell::testing
