/*
 * Checks the order and number of behaviour hook calls across creation, frames, activation,
 * destruction, quit and shutdown, and also object references, component lookup and queued host
 * messages. Probe behaviours append entries such as "A.Update" to a vector reached through
 * g_journal, and the tests compare it with the expected sequence. The fixture owns that vector and
 * lends it out for the length of one test. Several tests clear it after building their objects, so
 * that only the step under test is left to compare.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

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
  // Hooks note themselves before doing anything else, so whatever destroySelfInUpdate or onDestroy
  // sets off appears after the entry of the hook that caused it.
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    Note("Update");
    if (destroySelfInUpdate) Destroy(gameObject());
  }
  void OnGUI() override { Note("OnGUI"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override {
    Note("OnDestroy");
    // Most recorders leave the callback empty, and calling an empty std::function throws.
    if (onDestroy) onDestroy();
  }
  void OnApplicationQuit() override { Note("OnApplicationQuit"); }
  bool destroySelfInUpdate = false;
  std::function<void()> onDestroy;

 private:
  void Note(const char* hook) {
    if (g_journal) g_journal->push_back(name() + "." + hook);
  }
};

// An OnGUI that only draws: nothing of it matters where the pass is unseen.
class Drawer : public Recorder {
 public:
  // The inherited OnGUI still records the passes that do run; returning false only means that this
  // behaviour alone is no reason to run one.
  bool NeedsUnseenGui() const override { return false; }
};

// It does not override NeedsUnseenGui, so one pass has to run before its OnGUI is known to be
// empty.
class Quiet : public Behaviour {};  // the empty OnGUI

HOTSHELL_REGISTER_TYPES(LifecycleTestTypes) {
  registry.Component<Recorder, Behaviour>("Tests.Recorder", "Tests.dll")
      .Field("destroySelfInUpdate", &Recorder::destroySelfInUpdate);
  registry.Component<Drawer, Recorder>("Tests.Drawer", "Tests.dll");
  registry.Component<Quiet, Behaviour>("Tests.Quiet", "Tests.dll");
}

class Lifecycle : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_journal = &journal;
  }
  void TearDown() override {
    // The base teardown runs while the journal is still attached, so hooks it sets off have a live
    // vector to write to. The pointer is cleared afterwards, before the fixture and its vector go
    // away.
    EngineTest::TearDown();
    g_journal = nullptr;
  }
  std::vector<std::string> journal;
};

TEST_F(Lifecycle, HooksRunInFrameOrder) {
  GameObject* go = GameObject::Create("A");
  go->AddComponent<Recorder>();
  // Awake and OnEnable run inside AddComponent; Start waits for the first frame and is not
  // repeated in the second.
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

// Where nothing draws the GUI pass and no input reaches it, the pass runs only while some OnGUI
// does more than draw; an empty OnGUI is known after its first pass.
TEST_F(Lifecycle, AnUnseenGuiPassRunsOnlyForAnOnGuiThatNeedsIt) {
  struct Case {
    const char* what;
    bool unseen, drawer, quiet, recorder;
    int passes;  // of three frames
  } cases[] = {
      {"seen: every frame", false, true, true, false, 3},
      {"unseen, an OnGUI that only draws", true, true, false, false, 0},
      {"unseen, an empty OnGUI: its first pass only", true, true, true, false, 1},
      {"unseen, an OnGUI of its own", true, true, true, true, 3},
  };
  int passes = 0;
  engine.hooks().beginGui = [&passes] { ++passes; };
  for (const Case& c : cases) {
    GameObject* go = GameObject::Create("G");
    if (c.drawer) go->AddComponent<Drawer>();
    if (c.quiet) go->AddComponent<Quiet>();
    if (c.recorder) go->AddComponent<Recorder>();
    engine.hooks().guiUnseen = c.unseen;
    passes = 0;
    journal.clear();
    engine.RunFrames(3);
    EXPECT_EQ(passes, c.passes) << c.what;
    // The bools add up to the number of recording components on G, since Quiet notes nothing. In
    // the last case Drawer and Recorder give 3 * 2 = 6 updates, and updates keep their count even
    // when the GUI pass is skipped.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "G.Update"), 3 * (c.drawer + c.recorder)) << c.what;
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "G.OnGUI"), passes * (c.drawer + c.recorder)) << c.what;
    // Removed at once, so that this case's behaviours cannot ask for passes in the next one.
    DestroyImmediate(go);
  }
  // The hook holds a reference to the local counter, and the engine outlives this function, so it
  // must be detached here.
  engine.hooks().beginGui = nullptr;
  engine.hooks().guiUnseen = false;
}

TEST_F(Lifecycle, InactiveObjectsWaitForActivationAndDisabledOnesSkipUpdates) {
  GameObject* go = GameObject::Create("B");
  go->SetActive(false);
  auto* r = go->AddComponent<Recorder>();
  engine.RunFrames(1);
  EXPECT_TRUE(journal.empty());
  go->SetActive(true);
  // Disabled before a frame has run, so neither Start nor Update appears, although activation has
  // already brought Awake and OnEnable.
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
  // A reference that lost its target tests false yet still remembers that it once had one.
  EXPECT_TRUE(objectRef.WasSet());
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

// A tree torn down runs OnDisable bottom-up over its active part, then OnDestroy children first.
// Hooks that enable a behaviour inside the dying tree, or move a live object into it, are seen.
TEST_F(Lifecycle, TearingDownATreeKeepsItsHookOrder) {
  auto make = [](const char* name, GameObject* parent) {
    GameObject* go = GameObject::Create(name);
    if (parent) go->transform()->SetParent(parent->transform());
    return go->AddComponent<Recorder>();
  };
  Recorder* p = make("P", nullptr);
  Recorder* c1 = make("C1", p->gameObject());
  Recorder* g = make("G", c1->gameObject());
  Recorder* c2 = make("C2", p->gameObject());
  make("H", c2->gameObject());
  Recorder* c3 = make("C3", p->gameObject());
  Recorder* x = make("X", nullptr);
  // C2 and H get their OnDisable here, before the journal is cleared, so the teardown below shows
  // only their OnDestroy.
  c2->gameObject()->SetActive(false);
  GameObject* c3Object = c3->gameObject();
  c1->onDestroy = [c3Object] { c3Object->AddComponent<Recorder>(); };  // Awake, OnEnable inside the dying tree
  // G is destroyed first, so X hangs under C3 before C3's own turn comes and is torn down with it.
  g->onDestroy = [x, c3Object] { x->transform()->SetParent(c3Object->transform()); };
  journal.clear();
  DestroyImmediate(p->gameObject());
  // C3's first recorder is disabled in the opening pass. The one added by C1's callback is enabled
  // after that pass, so C3 gets a second OnDisable, just after X's, and two OnDestroy entries.
  EXPECT_EQ(journal, (std::vector<std::string>{"G.OnDisable", "C1.OnDisable", "C3.OnDisable", "P.OnDisable",
                                                "G.OnDestroy", "C1.OnDestroy", "C3.Awake", "C3.OnEnable", "H.OnDestroy",
                                                "C2.OnDestroy", "X.OnDisable", "C3.OnDisable", "X.OnDestroy",
                                                "C3.OnDestroy", "C3.OnDestroy", "P.OnDestroy"}));
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 0);
}

// Destroys queued in one frame run object by object in the order asked; the survivors keep
// their places.
TEST_F(Lifecycle, DestroysOfOneFrameRunInOrderAndSurvivorsKeepTheirPlaces) {
  std::vector<GameObject*> roots;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    roots.push_back(GameObject::Create(name));
    roots.back()->AddComponent<Recorder>();
  }
  GameObject* child = GameObject::Create("Ba");
  child->AddComponent<Recorder>();
  child->transform()->SetParent(roots[1]->transform());
  GameObject* kept = GameObject::Create("Bb");
  kept->transform()->SetParent(roots[1]->transform());
  journal.clear();
  // Deliberately neither creation nor hierarchy order: D, Ba, A, E.
  for (GameObject* go : {roots[3], child, roots[0], roots[4]}) Destroy(go);
  engine.RunFrames(1);
  // ".OnD" matches only OnDisable and OnDestroy, which drops the frame's Start, Update and OnGUI
  // entries.
  std::erase_if(journal, [](const std::string& hook) { return hook.find(".OnD") == std::string::npos; });
  EXPECT_EQ(journal, (std::vector<std::string>{"D.OnDisable", "D.OnDestroy", "Ba.OnDisable", "Ba.OnDestroy",
                                                "A.OnDisable", "A.OnDestroy", "E.OnDisable", "E.OnDestroy"}));
  std::vector<std::string> left;
  for (GameObject* root : SceneManager::GetActiveScene()->GetRootGameObjects()) left.push_back(root->name());
  EXPECT_EQ(left, (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(SceneManager::GetActiveScene()->rootCount(), 2);
  // C was third of five roots; with A gone from before it, its index falls from 2 to 1.
  EXPECT_EQ(roots[2]->transform()->GetSiblingIndex(), 1);
  ASSERT_EQ(roots[1]->transform()->childCount(), 1);
  EXPECT_EQ(roots[1]->transform()->GetChild(0)->gameObject(), kept);
  journal.clear();
  engine.Shutdown();
  // Bb goes too but has no recorder, so it leaves no entry.
  EXPECT_EQ(journal, (std::vector<std::string>{"B.OnDisable", "B.OnDestroy", "C.OnDisable", "C.OnDestroy"}));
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
  // Destroying the transform is refused with one logged error, and the object keeps it.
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
  // Without the argument the search includes inactive objects; passing true limits it to active
  // ones.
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
  // A static initialiser runs once per process, so repeating the test does not register the type a
  // second time.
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
  // The message to "Nobody" finds no object and costs one warning, without holding up the other
  // delivery.
  EXPECT_EQ(Logged(LogType::Warning).size(), 1u);
}

}  // namespace
}  // namespace hotshell
