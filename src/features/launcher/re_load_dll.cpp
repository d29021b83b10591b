/*
 * Reuses a launcher that already exists, so its StartGame runs again without a scene change;
 * loading the scene is the fallback when Instance gives null.
 */
#include "features/launcher/re_load_dll.h"

#include "engine/component.h"
#include "engine/modules.h"
#include "engine/registry.h"
#include "engine/scene.h"
#include "features/launcher/load_dll.h"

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
