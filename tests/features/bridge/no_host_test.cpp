// The bridge where there is no host (no JVM in this process, as on the desktop without
// --host): obtaining the activity fails once per bridge and every command is dropped.
#include <gtest/gtest.h>

#include <filesystem>

#include "bridge_fixture.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "runtimes/host_bridge.h"

namespace hotshell {
namespace {

class NoHost : public testing::BridgeTest {};

TEST_F(NoHost, EachBridgeLogsTheFailureOnceAndDropsEveryCommand) {
  ASSERT_FALSE(host::Connected());
  AndroidMgr* first = AndroidMgr::CreateInstance();
  engine.RunFrames(3);
  AndroidMgr* mgr = AndroidMgr::CreateInstance();
  ASSERT_NE(first, mgr);
  engine.RunFrames(3);
  EXPECT_EQ(Logged(LogType::Error),
            (std::vector<std::string>{"no host: no Java VM is running", "no host: no Java VM is running"}));

  log.clear();
  bool called = false;
  mgr->Send(1001, "x");
  mgr->LoginSdk();
  mgr->PaySdk("{}");
  mgr->bindAccount();
  mgr->UserInvite("i");
  mgr->CopyTextToClipboard("text");
  mgr->GetUUID("id", [&](const std::string&) { called = true; });
  engine.RunFrames(2);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(mgr->uuidResult);
  EXPECT_FALSE(called);
}

TEST_F(NoHost, InstanceFindsABridgeInTheScenesOrNone) {
  EXPECT_EQ(AndroidMgr::Instance(), nullptr);
  AndroidMgr* made = GameObject::Create("Placed")->AddComponent<AndroidMgr>();
  EXPECT_EQ(AndroidMgr::Instance(), made);
  DestroyImmediate(made->gameObject());
  EXPECT_EQ(AndroidMgr::Instance(), nullptr);
}

TEST_F(NoHost, CreateInstanceReplacesTheBridgeAtOnce) {
  AndroidMgr* first = AndroidMgr::CreateInstance();
  Ref<GameObject> firstObject(first->gameObject());
  EXPECT_EQ(first->gameObject()->name(), "AndroidMgr");
  EXPECT_TRUE(first->gameObject()->scene()->isSurvivors());
  AndroidMgr* second = AndroidMgr::CreateInstance();
  EXPECT_FALSE(firstObject);  // gone before the new one was made, not at the end of the frame
  EXPECT_EQ(AndroidMgr::Instance(), second);
  EXPECT_EQ(engine.LiveObjectCount(), 1u);
}

TEST_F(NoHost, CreateInstanceWithoutItsTemplateThrows) {
  std::filesystem::remove(resources / "Prefab/AndroidMgr.prefab");
  Resources::UnloadUnusedAssets();
  EXPECT_THROW(AndroidMgr::CreateInstance(), std::runtime_error);
}

}  // namespace
}  // namespace hotshell
