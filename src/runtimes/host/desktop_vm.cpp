// The desktop's way of obtaining the VM: find libjvm at run time, load it and start a JVM in
// this process. Loading it only on demand is what lets the shell run where there is no Java.
#if !defined(__ANDROID__) && !defined(HOTSHELL_APP_VM)
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtimes/host/jni_env.h"

namespace hotshell::host {
namespace {

namespace fsys = std::filesystem;

using CreateVmFn = jint(JNICALL*)(JavaVM**, void**, void*);
using CreatedVmsFn = jint(JNICALL*)(JavaVM**, jsize, jsize*);

void AddLibjvmOf(std::vector<std::string>& out, const fsys::path& javaHome) {
  if (javaHome.empty()) return;
  out.push_back((javaHome / "lib/server/libjvm.so").string());
  out.push_back((javaHome / "jre/lib/server/libjvm.so").string());  // older JDK layout
}

// `java` on PATH, resolved through its links to the home it belongs to (…/bin/java → …).
fsys::path JavaHomeOnPath() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const fsys::path folder(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::error_code ec;
    const fsys::path java = fsys::canonical(folder / "java", ec);
    if (!ec && fsys::is_regular_file(java, ec)) return java.parent_path().parent_path();
  }
  return {};
}

std::vector<std::string> LibjvmCandidates() {
  std::vector<std::string> out;
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) AddLibjvmOf(out, home);
  AddLibjvmOf(out, "/usr/lib/jvm/default-java");
#ifdef HOTSHELL_BUILD_LIBJVM
  out.push_back(HOTSHELL_BUILD_LIBJVM);
#endif
  AddLibjvmOf(out, JavaHomeOnPath());
  return out;
}

void* LoadLibjvm() {
  std::string tried;
  for (const std::string& candidate : LibjvmCandidates()) {
    std::error_code ec;
    if (!fsys::exists(candidate, ec)) continue;
    if (void* lib = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_GLOBAL)) return lib;
    tried += std::string("\n  ") + candidate + ": " + ::dlerror();
  }
  throw Error("host: no usable Java VM found (set JAVA_HOME to a JDK or JRE)" + tried);
}

}  // namespace

void StartVm(const VmOptions& options) {
  if (jni::Vm()) return;
  void* lib = LoadLibjvm();
  auto created = reinterpret_cast<CreatedVmsFn>(::dlsym(lib, "JNI_GetCreatedJavaVMs"));
  auto create = reinterpret_cast<CreateVmFn>(::dlsym(lib, "JNI_CreateJavaVM"));
  if (!created || !create) throw Error("host: libjvm lacks the JNI invocation functions");

  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  jsize count = 0;
  if (created(&vm, 1, &count) == JNI_OK && count > 0) {
    // Someone in this process made one already; a second cannot be made, so use that one.
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
      throw Error("host: cannot attach to the running Java VM");
  } else {
    std::string classPath;
    for (const std::string& entry : options.classPath) classPath += (classPath.empty() ? "" : ":") + entry;
    std::vector<std::string> texts{"-Djava.class.path=" + classPath,
                                   "-Xrs"};  // Ctrl-C and the other shutdown signals stay ours
    texts.insert(texts.end(), options.options.begin(), options.options.end());
    std::vector<JavaVMOption> vmOptions;
    for (std::string& t : texts) vmOptions.push_back({t.data(), nullptr});
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_6;
    args.nOptions = static_cast<jint>(vmOptions.size());
    args.options = vmOptions.data();
    args.ignoreUnrecognized = JNI_FALSE;
    const jint rc = create(&vm, reinterpret_cast<void**>(&env), &args);
    if (rc != JNI_OK) throw Error("host: the Java VM did not start (JNI error " + std::to_string(rc) + ")");
  }
  // The VM stays until the process ends: a JVM cannot be started again once destroyed.
  jni::Adopt(vm, env);
}

}  // namespace hotshell::host
#endif
