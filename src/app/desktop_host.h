#pragma once
// The desktop's stand-in for the phone app around the shell: an embedded JVM with the engine's
// player class and a desktop host activity that records calls and answers a few requests.
#include <string>
#include <vector>

namespace hotshell::app {

// The jars of the player class and the desktop host: beside the executable in java/, else in
// the build tree. Throws std::runtime_error when they are not there (built without a JDK).
std::vector<std::string> DesktopHostClassPath();

// Starts the JVM (once per process) and makes a fresh desktop host activity the current one.
// extraVmOptions are passed to the VM when this call starts it. Throws with a clear message.
void StartDesktopHost(const std::vector<std::string>& extraVmOptions = {});

inline constexpr const char* kDesktopHostActivity = "org.hotshell.host.DesktopHostActivity";

}  // namespace hotshell::app
