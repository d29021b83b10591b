/*
 * On Start, hands over to the existing LoadDll through StartGame, or loads the Start_HotFix scene
 * when Instance returns null.
 */
#include "launcher/re_load_dll.h"

#include "launcher/load_dll.h"
#include "platform/engine/modules.h"

namespace hotshell {

void ReLoadDll::Start() {
  if (LoadDll* launcher = LoadDll::Instance()) {
    launcher->StartGame();
    return;
  }
  SceneManager::LoadScene("Start_HotFix");
}

HOTSHELL_REGISTER_TYPES(ReLoadDllTypes) {
  registry.Component<ReLoadDll, Behaviour>("Hotshell.Launcher.ReLoadDll", modules::kLauncher);
}

}  // namespace hotshell
