// The Scene tab: the end-of-frame rebuild, the tree and its rows, the search, the selection, the
// object box, and the inspector column (components, "No Debugger GUI!", adding components).
#include <gtest/gtest.h>

#include <algorithm>

#include "features/debugger/debugger_fixture.h"

#include "engine/game_object.h"
#include "engine/resources.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"

namespace hotshell::testing {
namespace {

using Kind = gui::LayoutOption::Kind;

constexpr Color kCyan{0, 1, 1, 1};

// A project's own button: a type derived from an inspected one.
class OwnButton : public Button {};

class SceneTabTest : public DebuggerTest {
 protected:
  // World ─ A ─ A1 ─ A1x
  //       │   └ A2
  //       └ B
  // Hidden (inactive)
  void MakeScene() {
    GameObject* world = GameObject::Create("World");
    GameObject* a = Child(world, "A");
    Child(Child(a, "A1"), "A1x");
    Child(a, "A2");
    Child(world, "B");
    GameObject::Create("Hidden")->SetActive(false);
  }
  GameObject* Child(GameObject* parent, const char* name) {
    GameObject* child = GameObject::Create(name);
    child->transform()->SetParent(parent->transform());
    return child;
  }
  Debugger* OpenScene() {
    MakeScene();
    Debugger* d = MakeExpanded(DebugType::Scene);
    scene = d->debuggerScene();
    return d;
  }
  // The toggles of the hierarchy rows, by name, in drawing order (before the inspector column).
  std::vector<std::string> Rows() const {
    std::vector<std::string> out;
    for (const GuiControl* c : Panel()) {
      if (c->kind == GuiKind::Label && c->text == "Inspector") break;
      if (c->kind == GuiKind::Toggle && c->text != "Active") out.push_back(c->text);
    }
    return out;
  }
  // The controls of the inspector column.
  std::vector<const GuiControl*> InspectorColumn() const {
    std::vector<const GuiControl*> out;
    bool in = false;
    for (const GuiControl* c : Panel()) {
      in = in || (c->kind == GuiKind::Label && c->text == "Inspector");
      if (in) out.push_back(c);
    }
    return out;
  }
  std::vector<std::string> InspectorTexts(GuiKind kind) const {
    std::vector<std::string> out;
    for (const GuiControl* c : InspectorColumn())
      if (c->kind == kind) out.push_back(c->text);
    return out;
  }
  // The control drawn just before the row toggle of `name`.
  const GuiControl* Before(const std::string& name) const {
    const std::vector<const GuiControl*> panel = Panel();
    for (size_t i = 1; i < panel.size(); ++i)
      if (panel[i]->kind == GuiKind::Toggle && panel[i]->text == name) return panel[i - 1];
    return nullptr;
  }
  DebuggerNode Node(const std::string& name) const {
    for (const DebuggerNode& n : scene->Nodes())
      if (n->Name == name) return n;
    return nullptr;
  }
  void Expand(const std::string& name) {
    Node(name)->IsExpand = true;
    Pass();
  }
  // Opens World and A and rebuilds: whether both are open after it (B stays closed).
  bool OpenAfterRebuild() {
    Node("World")->IsExpand = true;
    Node("A")->IsExpand = true;
    scene->Refresh();
    Pass();
    Pass();
    EXPECT_FALSE(Node("B")->IsExpand);
    return Node("World")->IsExpand && Node("A")->IsExpand;
  }
  void Search(const std::string& text) {
    gui.Type(0, text);
    Pass();
    gui.Click("Search");
    Pass();
  }

  DebuggerScene* scene = nullptr;
};

TEST_F(SceneTabTest, TheFirstOpeningIsEmptyUntilTheRebuildAtTheEndOfTheFrame) {
  MakeScene();
  Debugger* d = Make();
  ClickFps();
  gui.Click("场景");
  Pass();  // the click's pass: the snapshot is still empty
  EXPECT_FALSE(d->debuggerScene()->GameObjectRoots().empty());  // rebuilt at its end
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(gui.Has(GuiKind::Label, "Hierarchy"));
  Pass();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "Hidden", "Debugger"}));

  // A later opening shows the old snapshot until its own rebuild.
  GameObject::Create("Late");
  Tab(DebugType::Console);
  gui.Click("场景");
  Pass();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "Hidden", "Debugger"}));
  Pass();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "Hidden", "Late", "Debugger"}));

  // A click on the selected tab's button rebuilds again.
  GameObject::Create("Later");
  gui.Click("场景");
  Pass();
  Pass();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "Hidden", "Late", "Later", "Debugger"}));
}

TEST_F(SceneTabTest, TheTabLaysOutRefreshAndTwoBoxedColumns) {
  OpenScene();
  const GuiControl* refresh = gui.Find(GuiKind::Button, "Refresh");
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->style.fontSize, 24);
  EXPECT_EQ(refresh->Option(Kind::Width), 80.0f);
  EXPECT_EQ(refresh->Option(Kind::Height), 20.0f);
  // The hierarchy 335 wide; the inspector at least that, and the rest of the window when its rows
  // need it (a row of a long label and a button stays whole, without a scroll bar).
  std::vector<std::pair<float, float>> columns;
  for (const GuiControl* c : Panel())
    if (c->kind == GuiKind::BeginVertical && c->style.name == "Box" &&
        (c->Option(Kind::Width) == 335.0f || c->Option(Kind::MinWidth) == 335.0f))
      columns.emplace_back(c->Option(Kind::Width).value_or(0), c->Option(Kind::MinWidth).value_or(0));
  EXPECT_EQ(columns, (std::vector<std::pair<float, float>>{{335.0f, 0.0f}, {0.0f, 335.0f}}));
  for (const char* heading : {"Hierarchy", "Inspector"}) {
    const GuiControl* label = gui.Find(GuiKind::Label, heading);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->contentColor, kYellow);
    EXPECT_EQ(label->Option(Kind::Height), 20.0f);
  }
  EXPECT_EQ(gui.Find(GuiKind::Label, "Search:")->Option(Kind::Width), 60.0f);
  EXPECT_EQ(gui.Find(GuiKind::Button, "Search")->Option(Kind::Width), 60.0f);
}

TEST_F(SceneTabTest, RowsAreIndentedByLevelAndColouredByTheirObject) {
  OpenScene();
  Expand("World");
  Expand("A");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "A", "A1", "A2", "B", "Hidden", "Debugger"}));

  // A node with children at level 2: 40, then the 16-wide "+"; a leaf at level 2: 60.
  const GuiControl* plus = Before("A1");
  ASSERT_NE(plus, nullptr);
  EXPECT_EQ(plus->kind, GuiKind::Button);
  EXPECT_EQ(plus->text, "+");
  EXPECT_EQ(plus->style.name, "Label");
  EXPECT_EQ(plus->Option(Kind::Width), 16.0f);
  EXPECT_EQ(plus->Option(Kind::Height), 16.0f);
  const std::vector<const GuiControl*> panel = Panel();
  const auto at = std::find(panel.begin(), panel.end(), plus);
  EXPECT_EQ((*(at - 1))->kind, GuiKind::Space);
  EXPECT_EQ((*(at - 1))->number, 40.0f);
  ASSERT_EQ(Before("A2")->kind, GuiKind::Space);
  EXPECT_EQ(Before("A2")->number, 60.0f);
  EXPECT_EQ(Before("World")->text, "-");

  // "+" and "-" flip the node.
  gui.Click("+");  // the first "+": A1
  Pass();
  Pass();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "A", "A1", "A1x", "A2", "B", "Hidden", "Debugger"}));

  GameObject* b = Node("B")->Target.get();
  DestroyImmediate(b);
  Pass();
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "B")->contentColor, kRed);
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "Hidden")->contentColor, kGrey);
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "A2")->contentColor, kCyan);
}

TEST_F(SceneTabTest, SearchShowsMatchesOrEmptyAndAnEmptyTextBringsBackTheTree) {
  OpenScene();
  const struct {
    const char* text;
    std::vector<std::string> rows;
    bool showing;
  } cases[] = {
      {"a1", {"A1", "A1x"}, true},   // case-insensitive, in pre-order
      {"zzz", {}, true},             // no match: an empty list, not the tree
      {"", {"World", "Hidden", "Debugger"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Search(c.text);
    EXPECT_EQ(scene->IsShowGameObjectFiltrate, c.showing);
    EXPECT_EQ(Rows(), c.rows);
  }
  // Search results carry no indentation and no expand button; the selected one gets its box.
  Search("A1");
  EXPECT_EQ(Before("A1")->kind, GuiKind::BeginHorizontal);
  gui.Click("A1x");
  Pass();
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Button, "Delete"));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A1", "A1x"}));
}

TEST_F(SceneTabTest, SelectingARowShowsItsBoxAndComponentsAndSelectingAgainClearsIt) {
  OpenScene();
  Expand("World");
  gui.Click("B");
  Pass();
  Pass();
  ASSERT_TRUE(scene->CurrentGameObject());
  EXPECT_EQ(scene->CurrentGameObject()->Name, "B");
  EXPECT_TRUE(gui.Find(GuiKind::Toggle, "B")->value);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "A", "B", "Hidden", "Debugger"}));
  EXPECT_TRUE(gui.Has(GuiKind::Label, "Tag: Untagged"));
  EXPECT_TRUE(gui.Has(GuiKind::Label, "Layer: Default"));
  EXPECT_EQ(InspectorTexts(GuiKind::Toggle), (std::vector<std::string>{"Add Component", "Transform"}));
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "Add Component")->style.name, "Button");
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "Transform")->contentColor, kCyan);
  EXPECT_FALSE(gui.Has(GuiKind::Button, "Delete Component"));

  // "Active" switches the object's own flag and dims the box.
  gui.Click("Active");
  Pass();
  Pass();
  EXPECT_FALSE(Node("B")->Target->activeSelf());
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "Active")->contentColor, kGrey);

  gui.Click("B");
  Pass();
  EXPECT_EQ(scene->CurrentGameObject(), nullptr);
  EXPECT_TRUE(scene->Components().empty());
  Pass();
  EXPECT_EQ(InspectorTexts(GuiKind::Toggle), std::vector<std::string>{});
}

TEST_F(SceneTabTest, DeleteRebuildsWithoutTheObjectAndKeepsTheOldSelection) {
  OpenScene();
  Expand("World");
  gui.Click("B");
  Pass();
  gui.Click("Delete");
  Pass();  // destroyed and rebuilt at the end of this frame
  Pass();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "Hidden", "Debugger"}));  // new nodes start folded
  Expand("World");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"World", "A", "Hidden", "Debugger"}));
  ASSERT_TRUE(scene->CurrentGameObject());
  EXPECT_EQ(scene->CurrentGameObject()->Name, "B");
  EXPECT_FALSE(scene->CurrentGameObject()->Target);
  EXPECT_EQ(InspectorTexts(GuiKind::Label), std::vector<std::string>{"Inspector"});
  EXPECT_TRUE(InspectorTexts(GuiKind::Toggle).empty());
  EXPECT_TRUE(InspectorTexts(GuiKind::Button).empty());
}

// A rebuild lets go of the snapshot before, but a node the selection keeps (below a root that goes)
// keeps its own tree: its children, theirs, and their way back up to it.
TEST_F(SceneTabTest, ANodeKeptAcrossRebuildsKeepsItsTree) {
  OpenScene();
  Child(Child(Node("A2")->Target.get(), "A2a"), "A2a1");
  scene->Refresh();
  Pass();
  const DebuggerGameObject* selected = Node("A").get();  // the selection alone holds it
  scene->CurrentGameObject(Node("A"));
  for (int i = 0; i < 3; ++i) {
    scene->Refresh();
    Pass();
  }
  const DebuggerNode kept = scene->CurrentGameObject();
  ASSERT_EQ(kept.get(), selected);
  ASSERT_NE(Node("A"), kept);  // a new snapshot
  std::vector<std::string> below;
  for (const DebuggerNode& child : kept->Childrens) {
    EXPECT_EQ(child->Parent.lock(), kept);
    below.push_back(child->Name);
    for (const DebuggerNode& grandchild : child->Childrens) {
      EXPECT_EQ(grandchild->Parent.lock(), child);
      below.push_back(grandchild->Name);
    }
  }
  EXPECT_EQ(below, (std::vector<std::string>{"A1", "A1x", "A2", "A2a"}));
  ASSERT_EQ(kept->Childrens.size(), 2u);
  ASSERT_EQ(kept->Childrens[1]->Childrens.size(), 1u);
  EXPECT_EQ(kept->Childrens[1]->Childrens[0]->Childrens.at(0)->Name, "A2a1");
}

TEST_F(SceneTabTest, AComponentWithoutAnInspectorOfItsExactTypeShowsNoDebuggerGui) {
  OpenScene();
  Node("Hidden")->Target->AddComponent<OwnButton>();
  gui.Click("Hidden");
  Pass();
  Pass();
  const std::vector<std::string> toggles = InspectorTexts(GuiKind::Toggle);
  ASSERT_EQ(toggles.size(), 3u);  // Add Component, Transform, the derived button
  gui.ClickNth(GuiKind::Toggle, static_cast<int>(Rows().size()) + 3);  // after the rows, Active, Add, Transform
  Pass();
  ASSERT_NE(scene->CurrentComponent(), nullptr);
  EXPECT_NE(dynamic_cast<OwnButton*>(scene->CurrentComponent()), nullptr);
  EXPECT_EQ(scene->CurrentDebuggerComponent(), nullptr);
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "No Debugger GUI!"));
  EXPECT_EQ(gui.Find(GuiKind::Label, "No Debugger GUI!")->contentColor, kWhite);
  EXPECT_TRUE(gui.Has(GuiKind::Button, "Delete Component"));

  // Selecting the same component keeps the inspector; a plain button gets one.
  Button* plain = Node("Hidden")->Target->AddComponent<Button>();
  scene->CurrentComponent(plain);
  DebuggerComponentBase* inspector = scene->CurrentDebuggerComponent();
  ASSERT_NE(inspector, nullptr);
  scene->CurrentComponent(plain);
  EXPECT_EQ(scene->CurrentDebuggerComponent(), inspector);

  // "Delete Component" destroys it and drops the inspector.
  gui.Click("Delete Component");
  Pass();
  Pass();
  EXPECT_EQ(Node("Hidden")->Target->GetComponent<Button>(), Node("Hidden")->Target->GetComponent<OwnButton>());
  EXPECT_EQ(scene->CurrentComponent(), nullptr);
  EXPECT_EQ(scene->CurrentDebuggerComponent(), nullptr);
}

TEST_F(SceneTabTest, AddComponentListsEveryCandidateForAnEmptySearchAndAddsOne) {
  OpenScene();
  gui.Click("Hidden");
  Pass();
  gui.Click("Add Component");
  Pass();
  Pass();
  EXPECT_TRUE(scene->IsReadyAddComponent);
  gui.ClickNth(GuiKind::Button, static_cast<int>(gui.All(GuiKind::Button).size()) - 1);  // the list's Search
  Pass();
  Pass();
  // Every addable component but the shell's own single-instance ones: a second debugger would
  // draw over the first.
  const std::vector<std::string> singles = {"Hotshell.Debugger.Debugger", "Hotshell.Launcher.LoadDll",
                                            "Hotshell.Launcher.ReLoadDll", "Hotshell.LoaderUI.UILoader"};
  std::vector<std::string> expected;
  for (const TypeInfo* t : Debugger::GetTypesInRunTimeAssemblies())
    if (t->isComponent && t->factory && std::find(singles.begin(), singles.end(), t->fullName) == singles.end())
      expected.push_back(t->fullName);
  ASSERT_FALSE(expected.empty());
  std::vector<std::string> listed;
  for (const GuiControl* c : InspectorColumn())
    if (c->kind == GuiKind::Button && c->style.name == "Label") listed.push_back(c->text);
  EXPECT_EQ(listed, expected);
  for (const std::string& single : singles) {
    EXPECT_NE(Registry::Main().Find(single), nullptr) << single;
    EXPECT_EQ(std::find(listed.begin(), listed.end(), single), listed.end()) << single;
  }
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Hotshell.UI.Image"), listed.end());
  EXPECT_EQ(std::find(listed.begin(), listed.end(), "Hotshell.Engine.Transform"), listed.end());

  gui.Click("Hotshell.UI.Image");
  Pass();
  EXPECT_NE(Node("Hidden")->Target->GetComponent<Image>(), nullptr);
  EXPECT_FALSE(scene->IsReadyAddComponent);
  Pass();
  EXPECT_EQ(InspectorTexts(GuiKind::Toggle), (std::vector<std::string>{"Add Component", "Transform", "Image"}));

  // A search by short name.
  scene->IsReadyAddComponent = true;
  scene->ComponentFiltrate = "IMAGE";
  std::vector<const TypeInfo*> found;
  scene->ExecuteComponentFiltrate(found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->fullName, "Hotshell.UI.Image");
}

TEST_F(SceneTabTest, TheLaunchSelectionPicksTheObjectAndComponentOnceRebuilt) {
  MakeScene();
  Debugger::Launch({.expanded = true, .tab = DebugType::Scene, .showInfoLog = false});
  Debugger::LaunchSelection("World/A/A2:Transform");
  Debugger* d = Make();
  scene = d->debuggerScene();
  Pass();
  Debugger::LaunchSelection({});
  ASSERT_TRUE(scene->CurrentGameObject());
  EXPECT_EQ(scene->CurrentGameObject()->Name, "A2");
  EXPECT_NE(dynamic_cast<Transform*>(scene->CurrentComponent()), nullptr);
  EXPECT_NE(scene->CurrentDebuggerComponent(), nullptr);
  EXPECT_TRUE(Node("World")->IsExpand && Node("A")->IsExpand);
  EXPECT_EQ(CountLogged("Debugger: selected World/A/A2:Transform"), 1u);
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "ChildCount: 0"));

  // A component by its full type name.
  Debugger::LaunchSelection("World/A/A2:Hotshell.Engine.Transform");
  d = Make();
  scene = d->debuggerScene();
  Pass();
  Debugger::LaunchSelection({});
  EXPECT_NE(dynamic_cast<Transform*>(scene->CurrentComponent()), nullptr);

  // A component the object lacks leaves the object selected, with a warning.
  Debugger::LaunchSelection("World/B:Image");
  d = Make();
  scene = d->debuggerScene();
  Pass();
  Debugger::LaunchSelection({});
  ASSERT_TRUE(scene->CurrentGameObject());
  EXPECT_EQ(scene->CurrentGameObject()->Name, "B");
  EXPECT_EQ(scene->CurrentComponent(), nullptr);
  EXPECT_EQ(CountLogged("Debugger: World/B has no component Image to select"), 1u);

  // An object made later, as the boot makes the game root, is selected once it is there.
  Debugger::LaunchSelection("Game/Root");
  d = Make();
  scene = d->debuggerScene();
  engine.RunFrames(3);
  Debugger::LaunchSelection({});
  EXPECT_EQ(scene->CurrentGameObject(), nullptr);
  EXPECT_EQ(CountLogged("Debugger: selected Game/Root"), 0u);  // nothing said while it waits
  EXPECT_EQ(Logged(LogType::Warning).size(), 1u);  // the missing Image's, above
  Child(GameObject::Create("Game"), "Root");
  engine.RunFrames(2);
  ASSERT_TRUE(scene->CurrentGameObject());
  EXPECT_EQ(scene->CurrentGameObject()->Name, "Root");
  EXPECT_EQ(CountLogged("Debugger: selected Game/Root"), 1u);
  const int rebuilds = scene->Rebuilds();
  engine.RunFrames(2);
  EXPECT_EQ(scene->Rebuilds(), rebuilds);  // found: no more rebuilds
}

// debugger.keepExpanded: a rebuild opens the rows that were open; off, it closes them all.
class KeptTreeTest : public SceneTabTest {
 protected:
  void Configure(EngineConfig& config) override { config.debugger = DebuggerOptions{.keepExpanded = true}; }
};

TEST_F(KeptTreeTest, ARebuildKeepsTheOpenRowsOpen) {
  OpenScene();
  EXPECT_TRUE(OpenAfterRebuild());
}

TEST_F(SceneTabTest, OffARebuildClosesEveryRow) {
  OpenScene();
  EXPECT_FALSE(OpenAfterRebuild());
}

}  // namespace
}  // namespace hotshell::testing
