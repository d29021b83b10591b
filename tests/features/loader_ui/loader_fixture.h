#pragma once
// The loading screen's tests run the shipped boot scene and animated background: the real
// Start_HotFix scene, Prefab/BGAnimation and its animation asset, copied into the test's
// resources folder, with the test's own settings store and writable data folder.
#include <filesystem>
#include <string>

#include "engine/game_object.h"
#include "engine/scene.h"
#include "features/loader_ui/spine_animation_controller.h"
#include "features/loader_ui/ui_loader.h"
#include <fstream>
#include <iterator>

#include "services/settings.h"
#include "support/engine_fixture.h"

namespace hotshell::testing {

class LoaderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    namespace sfs = std::filesystem;
    const sfs::path shipped = HOTSHELL_SOURCE_RESOURCES;
    // The shipped boot scene without its launcher and restart trigger: these tests watch the
    // loading screen alone, with no boot sequence driving it.
    std::string scene = ReadText(shipped / "Start_HotFix.scene");
    for (const std::string launcherPart : {R"(, {"type": "Hotshell.Launcher.LoadDll"})",
                                           R"(, {"type": "Hotshell.Launcher.ReLoadDll"})"}) {
      const size_t at = scene.find(launcherPart);
      if (at != std::string::npos) scene.erase(at, launcherPart.size());
    }
    WriteResource("Start_HotFix.scene", scene);
    sfs::create_directories(resources / "Prefab");
    sfs::copy_file(shipped / "Prefab/BGAnimation.prefab", resources / "Prefab/BGAnimation.prefab");
    sfs::copy(shipped / "Animations", resources / "Animations", sfs::copy_options::recursive);
  }

  static std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Loads the boot scene and runs the frame in which the loading screen first becomes active.
  UILoader* Boot() {
    SceneManager::LoadScene("Start_HotFix");
    engine.RunFrames(1);
    return UILoader::Instance();
  }

  // A background cached by an earlier run: the file in the writable data folder and its name
  // in the settings store.
  std::string CacheBackground(const std::string& name, const std::string& bytes) {
    const std::string path = data.Write(name, bytes);
    Settings::Main().SetString("aotbgpath", name);
    return path;
  }

  // Runs frames until the loading screen's background read has finished.
  bool FinishReads(UILoader* loader) {
    return engine.RunUntil([loader] { return loader->RunningCoroutines() == 0; }, 300);
  }

  static Image* BlackBG(UILoader* loader) {
    return loader->transform()->Find("BlackBG")->gameObject()->GetComponent<Image>();
  }
  static skeletal::AnimationState* AnimationOf(UILoader* loader) {
    if (!loader->SpineAnimation) return nullptr;
    return loader->SpineAnimation->GetComponent<SpineAnimationController>()->spineAnimation->animationState();
  }
};

}  // namespace hotshell::testing
