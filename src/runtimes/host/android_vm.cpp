// A phone's way of obtaining the VM: the app's own VM hands itself over when the app loads the
// shell's library. Nothing is started; StartVm only confirms that the hand-over happened. A
// core-only build (HOTSHELL_APP_VM) takes this way on any system, as a phone does.
#if defined(__ANDROID__) || defined(HOTSHELL_APP_VM)
#include "runtimes/host/jni_env.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  try {
    hotshell::host::jni::Adopt(vm, env);
  } catch (const std::exception&) {
    return JNI_ERR;
  }
  return JNI_VERSION_1_6;
}

namespace hotshell::host {

void StartVm(const VmOptions&) {
  if (!jni::Vm()) throw Error("host: the app's Java VM has not loaded the shell");
}

}  // namespace hotshell::host
#endif
