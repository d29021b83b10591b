#include <algorithm>

#include "app/sample_game_fixture.h"
#include "engine/fx/audio_source.h"
#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "features/loader_ui/ui_loader.h"

namespace hotshell::testing {
namespace {

bool StartsWith(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) return true;
  return false;
}

TEST_F(SampleGameTest, BootsFromTheCdnToARunningGameThenFromTheCache) {
  ASSERT_TRUE(Boot()) << "the game never said it was ready";
  EXPECT_TRUE(StartsWith(Logged(), "Kiln: the game root starts (Kiln.Core 1.2, app 1.0.0)"));
  ASSERT_TRUE(UILoader::Instance());
  EXPECT_FALSE(UILoader::Instance()->root->activeSelf()) << "the game hides the loading screen";
  EXPECT_EQ(TextOf("Info"),
            "Welcome to the pottery. The kilns are warming up.\n"
            "Today: Bisque at 1000°C, Stoneware glaze at 1240°C and Raku at 980°C.");
  EXPECT_EQ(TextOf("Status"), "Version 1.0.1 from the CDN");
  // Without a host the bridge says so once; nothing else went wrong.
  EXPECT_EQ(Logged(LogType::Error), std::vector<std::string>{"no host: no Java VM is running"});
  EXPECT_TRUE(Logged(LogType::Exception).empty());
  EXPECT_TRUE(Logged(LogType::Warning).empty());
  const std::string folder = "Kiln_kdemo_android_202612230000_1/";
  // The metadata and code images are all fetched once the manifest is in, so they reach the CDN
  // in any order.
  std::vector<std::string> images = ImageRequests();
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<std::string>{folder + "/HotUpdate/1.0.1_Kiln.Core.dll.bytes",
                                                       folder + "/HotUpdate/1.0.1_MainCode.dll.bytes",
                                                       folder + "HotUpdate/1.0.1_Hotshell.Engine.UI.dll.bytes",
                                                       folder + "HotUpdate/1.0.1_Hotshell.Engine.dll.bytes"}));
  EXPECT_EQ(cdn->RequestCount(folder + "AssetBundles/Android/1.0.1/base.bundle"), 1u);
  EXPECT_EQ(cdn->RequestCount(folder + "GameData/kiln_day.json"), 1u);

  // The fire's embers rise every frame; a chime the game made itself sounds once it is ready.
  auto* fire = GameObject::Find("Fire")->GetComponent<ParticleSystem>();
  ASSERT_TRUE(fire);
  EXPECT_TRUE(fire->isPlaying());
  ASSERT_GT(fire->particleCount(), 0);
  const float before = fire->particles().py[0];
  auto* chime = GameObject::Find("Chime")->GetComponent<AudioSource>();
  ASSERT_TRUE(chime && chime->clip());
  EXPECT_EQ(chime->clip()->name(), "kiln_ready");
  EXPECT_NEAR(chime->clip()->length(), 0.45f, 0.01f);
  EXPECT_TRUE(chime->isPlaying());  // no device here: the mixer holds it at its start
  // The world behind the UI: the pot the game built turns, its flame bends on three bones.
  GameObject* pot = GameObject::Find("Game/World/Pot");
  ASSERT_TRUE(pot);
  ASSERT_TRUE(pot->GetComponent<MeshFilter>()->mesh());
  EXPECT_GT(pot->GetComponent<MeshFilter>()->mesh()->triangleCount(), 100);
  auto* flame = GameObject::Find("Game/World/Flame")->GetComponent<SkinnedMeshRenderer>();
  EXPECT_EQ(flame->boneCount(), 3);
  const Quaternion turned = pot->transform()->rotation();
  const Vector3 tip = flame->Skin().positions.back();
  engine.RunFrames(3);
  EXPECT_GT(fire->particles().py[0], before);
  EXPECT_NE(pot->transform()->rotation(), turned);
  EXPECT_NE(flame->Skin().positions.back(), tip);

  Relaunch();
  const size_t imagesBefore = ImageRequests().size();
  ASSERT_TRUE(Boot()) << "the second boot never got the game ready";
  EXPECT_EQ(ImageRequests().size(), imagesBefore) << "a boot from the cache sends no image requests";
  EXPECT_EQ(TextOf("Status"), "Version 1.0.1 from the CDN");
  EXPECT_EQ(CountLogged("缓存persistentDataPath中加载assembly：" + (data / "MainCode.dll.bytes")), 1u);
}

TEST_F(SampleGameTest, WithoutItsDataTheGameStillStartsAndSaysWhy) {
  cdn->SetFault("Kiln_kdemo_android_202612230000_1/GameData/kiln_day.json", Fault::Status(404));
  ASSERT_TRUE(Boot());
  EXPECT_EQ(TextOf("Info").rfind("No data today (connectError HTTP/1.1 404 Not Found", 0), 0u) << TextOf("Info");
  EXPECT_FALSE(UILoader::Instance()->root->activeSelf());
  ASSERT_EQ(Logged(LogType::Warning).size(), 1u);
}

}  // namespace
}  // namespace hotshell::testing
