#include <gtest/gtest.h>

#include "support/engine_fixture.h"

#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/scene.h"

namespace hotshell {
namespace {

// Records every hook into a shared journal, tagged with the object's name.
std::vector<std::string>* g_journal = nullptr;

class Recorder : public Behaviour {
 public:
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    Note("Update");
    if (destroySelfInUpdate) Destroy(gameObject());
  }
  void OnGUI() override { Note("OnGUI"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void OnApplicationQuit() override { Note("OnApplicationQuit"); }
  bool destroySelfInUpdate = false;

 private:
  void Note(const char* hook) {
    if (g_journal) g_journal->push_back(name() + "." + hook);
  }
};

HOTSHELL_REGISTER_TYPES(LifecycleTestTypes) {
  registry.Component<Recorder, Behaviour>("Tests.Recorder", "Tests.dll")
      .Field("destroySelfInUpdate", &Recorder::destroySelfInUpdate);
}

class Lifecycle : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_journal = &journal;
  }
  void TearDown() override {
    EngineTest::TearDown();
    g_journal = nullptr;
  }
  std::vector<std::string> journal;
};

TEST_F(Lifecycle, HooksRunInFrameOrder) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<Recorder>();
  EXPECT_EQ(journal, (std::vector<std::string>{"A.Awake", "A.OnEnable"}));
  engine.RunFrames(2);
  EXPECT_EQ(journal, (std::vector<std::string>{"A.Awake", "A.OnEnable", "A.Start", "A.Update", "A.OnGUI",
                                                "A.Update", "A.OnGUI"}));
  journal.clear();
  go->SetActive(false);
  go->SetActive(true);
  DestroyImmediate(go);
  EXPECT_EQ(journal, (std::vector<std::string>{"A.OnDisable", "A.OnEnable", "A.OnDisable", "A.OnDestroy"}));
}

TEST_F(Lifecycle, InactiveObjectsWaitForActivationAndDisabledOnesSkipUpdates) {
  GameObject* go = GameObject::Create("B");
  go->SetActive(false);
  auto* r = go->AddComponent<Recorder>();
  engine.RunFrames(1);
  EXPECT_TRUE(journal.empty());
  go->SetActive(true);
  r->enabled(false);
  engine.RunFrames(1);
  EXPECT_EQ(journal, (std::vector<std::string>{"B.Awake", "B.OnEnable", "B.OnDisable"}));
}

TEST_F(Lifecycle, DestroyWaitsForTheEndOfTheFrameAndRefsTurnFalse) {
  GameObject* go = GameObject::Create("C");
  auto* r = go->AddComponent<Recorder>();
  r->destroySelfInUpdate = true;
  Ref<GameObject> objectRef(go);
  Ref<Recorder> componentRef(r);
  engine.RunFrames(1);
  // Update asked for the destroy, OnGUI still ran in the same frame, then the object went.
  EXPECT_EQ(journal, (std::vector<std::string>{"C.Awake", "C.OnEnable", "C.Start", "C.Update", "C.OnGUI",
                                                "C.OnDisable", "C.OnDestroy"}));
  EXPECT_FALSE(objectRef);
  EXPECT_FALSE(componentRef);
  EXPECT_TRUE(objectRef.WasSet());
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

TEST_F(Lifecycle, DestroyImmediateOfAComponentKeepsTheObject) {
  GameObject* go = GameObject::Create("D");
  auto* r = go->AddComponent<Recorder>();
  Ref<Recorder> ref(r);
  DestroyImmediate(r);
  EXPECT_FALSE(ref);
  EXPECT_EQ(go->GetComponent<Recorder>(), nullptr);
  EXPECT_EQ(go->GetComponents().size(), 1u);  // the transform
  DestroyImmediate(go->transform());
  EXPECT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_NE(go->transform(), nullptr);
}

TEST_F(Lifecycle, QuitCallsOnApplicationQuitOnLiveBehaviours) {
  GameObject::Create("E")->AddComponent<Recorder>();
  engine.Quit();
  EXPECT_EQ(journal.back(), "E.OnApplicationQuit");
  EXPECT_TRUE(Application::isQuitting());
}

TEST_F(Lifecycle, FindComponentSeesLiveAndOptionallyOnlyActive) {
  GameObject* off = GameObject::Create("Off");
  off->AddComponent<Recorder>();
  off->SetActive(false);
  EXPECT_NE(FindComponent<Recorder>(), nullptr);
  EXPECT_EQ(FindComponent<Recorder>(true), nullptr);
  DestroyImmediate(off);
  EXPECT_EQ(FindComponent<Recorder>(), nullptr);
}

TEST_F(Lifecycle, HostMessagesReachTheNamedOperationAtTheNextFrame) {
  struct Receiver : Behaviour {
    void Take(const std::string& text) { got.push_back(text); }
    std::vector<std::string> got;
  };
  static bool registered = [] {
    Registry::Main().Component<Receiver, Behaviour>("Tests.Receiver", "Tests.dll").Message("Take", &Receiver::Take);
    return true;
  }();
  ASSERT_TRUE(registered);
  auto* r = GameObject::Create("Bridge")->AddComponent<Receiver>();
  engine.QueueMessage("Bridge", "Take", "1001|ok");
  engine.QueueMessage("Nobody", "Take", "x");
  EXPECT_TRUE(r->got.empty());
  engine.RunFrames(1);
  EXPECT_EQ(r->got, (std::vector<std::string>{"1001|ok"}));
  EXPECT_EQ(Logged(LogType::Warning).size(), 1u);
}

}  // namespace
}  // namespace hotshell
