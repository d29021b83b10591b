#pragma once
// The loading screen's tests run the shipped boot scene and animated background: the real
// Start_HotFix scene, Prefab/BGAnimation and its animation asset, copied into the test's
// resources folder, with the test's own settings store and writable data folder.
#include <filesystem>
#include <string>

#include "loader_ui/spine_animation_controller.h"
#include "loader_ui/ui_loader.h"
#include "platform/settings.h"
#include "support/engine_fixture.h"

namespace hotshell::testing {

class LoaderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    namespace sfs = std::filesystem;
    const sfs::path shipped = HOTSHELL_SOURCE_RESOURCES;
    sfs::copy_file(shipped / "Start_HotFix.scene", resources / "Start_HotFix.scene");
    sfs::create_directories(resources / "Prefab");
    sfs::copy_file(shipped / "Prefab/BGAnimation.prefab", resources / "Prefab/BGAnimation.prefab");
    sfs::copy(shipped / "Animations", resources / "Animations", sfs::copy_options::recursive);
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
