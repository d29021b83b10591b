/*
 * Locates the two jars the embedded JVM needs, starts the VM with them as its class path, then
 * calls the host activity's static install method.
 */
#include "app/desktop_host.h"

#include <filesystem>
#include <stdexcept>

#include "runtimes/host_bridge.h"

namespace hotshell::app {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kJars[] = {"hotshell-player.jar", "hotshell-desktop-host.jar"};

// A folder counts when it holds both jars, so the class path is not mixed from two folders; a
// failed file check reads as missing.
bool HasJars(const fsys::path& folder) {
  std::error_code ec;
  for (const char* jar : kJars)
    if (!fsys::is_regular_file(folder / jar, ec)) return false;
  return true;
}

}  // namespace

std::vector<std::string> DesktopHostClassPath() {
  std::vector<fsys::path> folders;
  std::error_code ec;
  const fsys::path exe = fsys::canonical("/proc/self/exe", ec);
  // If the executable's link cannot be resolved, the build-time folder is the one candidate left.
  if (!ec) folders.push_back(exe.parent_path() / "java");
  folders.emplace_back(HOTSHELL_JAVA_DIR);
  for (const fsys::path& folder : folders) {
    if (!HasJars(folder)) continue;
    std::vector<std::string> out;
    for (const char* jar : kJars) out.push_back((folder / jar).string());
    return out;
  }
  throw std::runtime_error(std::string("the desktop host's jars are missing (looked in java/ beside the executable and in ") +
                           HOTSHELL_JAVA_DIR + "); build with a JDK installed");
}

void StartDesktopHost(const std::vector<std::string>& extraVmOptions) {
  host::StartVm({DesktopHostClassPath(), extraVmOptions});
  host::Class(kDesktopHostActivity).CallStatic("install");
}

}  // namespace hotshell::app
