// The debugger's inspectors in the desktop window, driven as a developer drives them: a click in a
// field, key taps and typed text pushed into SDL's queue, several of them between two frames as a
// phone's soft keyboard sends them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/window_fixture.h"
#include "engine/game_object.h"
#include "engine/fx/audio_source.h"
#include "engine/transform.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_layout.h"
#include "features/debugger/debugger.h"
#include "features/debugger/inspectors/debugger_component_base.h"
#include "features/debugger/inspectors/inspector_rows.h"
#include "runtimes/gui.h"
#include "runtimes/skeletal/animator.h"

namespace hotshell {
namespace {

class DebuggerWindowTest : public WindowTest {
 public:
  using WindowTest::Type;  // for the table's steps

 protected:
  void Configure(EngineConfig& config) override { config.resources = HOTSHELL_SOURCE_RESOURCES; }
  app::DisplayOptions Options() const override { return {false, false, 1080, 1920}; }  // the whole window
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped()) return;
    gui::skin() = gui::Skin::Default();
    GameObject* probe = GameObject::Create("Probe");
    probe->transform()->position({1234, 2, 3});
    probe->AddComponent<skeletal::Animator>();
    probe->AddComponent<AudioSource>()->volume(0.5f);
    // A panel at (0, -260) in a box at (100, 50) scaled by 2, on a full canvas: its pivot lies at
    // (100, 50 - 2 × 260) from the canvas's centre.
    GameObject* canvas = GameObject::Create("Canvas", true);
    auto* full = dynamic_cast<RectTransform*>(canvas->transform());
    full->anchorMin({0, 0});
    full->anchorMax({1, 1});
    full->sizeDelta({0, 0});
    GameObject* box = GameObject::Create("Box", true);
    box->transform()->SetParent(canvas->transform(), false);
    RectOf(*box).anchoredPosition3D({100, 50, 0});
    box->transform()->localScale({2, 2, 1});
    GameObject* panel = GameObject::Create("Panel", true);
    panel->transform()->SetParent(box->transform(), false);
    RectOf(*panel).anchoredPosition3D({0, -260, 0});
    RectOf(*panel).sizeDelta({300, 120});
    panel->AddComponent<Toggle>();
  }
  static RectTransform& RectOf(GameObject& o) { return *dynamic_cast<RectTransform*>(o.transform()); }
  static RectTransform& Panel() { return RectOf(*GameObject::Find("Canvas/Box/Panel")); }
  void TearDown() override {
    Debugger::Launch({});
    Debugger::LaunchSelection("");
    WindowTest::TearDown();
  }
  // A debugger expanded on the Scene tab with `select` selected.
  void Open(const std::string& select) {
    Debugger::Launch({true, DebugType::Scene});
    Debugger::LaunchSelection(select);
    Debugger::CreateInstance();
    engine.RunFrames(4);
  }
  // A click at the right end of the field showing `text`: the caret goes after its last character.
  void Focus(const std::string& text) {
    engine.RunFrames(1);
    const Rect field = display->gui().ItemRect(text);
    ASSERT_GT(field.width, 0) << "no field shows " << text;
    Click({field.x + field.width - 3, field.y + field.height / 2});
    if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
  }
  // Each key pressed and released, all before the next frame; `mod` held throughout.
  static void Taps(std::initializer_list<SDL_Scancode> keys, Uint16 mod = KMOD_NONE) {
    for (SDL_Scancode key : keys) {
      SDL_Event e{};
      e.key.keysym.scancode = key;
      e.key.keysym.mod = mod;
      e.type = SDL_KEYDOWN;
      Push(e);
      e.type = SDL_KEYUP;
      Push(e);
    }
  }
 public:
  // Ctrl+A: Ctrl down, A down, A up, Ctrl up; all between two frames as a quick chord, or a
  // frame after each as a slow one.
  void SelectAll(bool quick = true) {
    const struct {
      SDL_Scancode key;
      Uint32 type;
      Uint16 mod;
    } chord[] = {{SDL_SCANCODE_LCTRL, SDL_KEYDOWN, KMOD_LCTRL}, {SDL_SCANCODE_A, SDL_KEYDOWN, KMOD_LCTRL},
                 {SDL_SCANCODE_A, SDL_KEYUP, KMOD_LCTRL}, {SDL_SCANCODE_LCTRL, SDL_KEYUP, KMOD_NONE}};
    for (const auto& k : chord) {
      SDL_Event e{};
      e.type = k.type;
      e.key.keysym.scancode = k.key;
      e.key.keysym.mod = k.mod;
      Push(e);
      if (!quick) engine.RunFrames(1);
    }
  }

 protected:
  static GameObject& Probe() { return *GameObject::Find("Probe"); }
};

TEST_F(DebuggerWindowTest, EditsThroughTheWindowReachTheObjectOnceAndOnlyWhenTheyHold) {
  const struct Case {
    const char* name;
    const char* select;
    const char* field;  // the text the field shows before the edit
    std::function<void(DebuggerWindowTest&)> input;
    std::function<void()> check;
  } cases[] = {
      {"three quick Backspace taps delete three characters", "Probe:Transform", "1234",
       [](DebuggerWindowTest&) { Taps({SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_BACKSPACE}); },
       [] { EXPECT_EQ(Probe().transform()->position().x, 1); }},
      {"a quick Ctrl+A selects all, so typing replaces it", "Probe:Transform", "1234",
       [](DebuggerWindowTest& t) {
         t.SelectAll();
         t.Type("7");
       },
       [] { EXPECT_EQ(Probe().transform()->position().x, 7); }},
      {"nan is refused and the position stays", "Probe:Transform", "1234",
       [](DebuggerWindowTest& t) {
         t.SelectAll(false);
         t.Type("nan");
       },
       [] { EXPECT_EQ(Probe().transform()->position(), (Vector3{1234, 2, 3})); }},
      {"-inf is refused and the position stays", "Probe:Transform", "1234",
       [](DebuggerWindowTest& t) {
         t.SelectAll(false);
         t.Type("-inf");
       },
       [] { EXPECT_EQ(Probe().transform()->position(), (Vector3{1234, 2, 3})); }},
      {"nan is refused as a volume", "Probe:AudioSource", "0.5",
       [](DebuggerWindowTest& t) {
         t.SelectAll(false);
         t.Type("nan");
       },
       [] { EXPECT_EQ(Probe().GetComponent<AudioSource>()->volume(), 0.5f); }},
      {"a user-interface object's position is where its layout puts it, and moving it moves that",
       "Canvas/Box/Panel:RectTransform", "-470",
       [](DebuggerWindowTest& t) {
         t.SelectAll();
         t.Type("-370");
       },
       [] {
         EXPECT_EQ(Panel().anchoredPosition3D(), (Vector3{0, -210, 0}));  // 100 on the canvas, 50 in the box
         EXPECT_EQ(UILayout::CanvasPosition(Panel(), Screen::width(), Screen::height()), (Vector3{100, -370, 0}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe().transform()->position({1234, 2, 3});
    Open(c.select);
    Focus(c.field);
    c.input(*this);
    engine.RunFrames(8);  // a tap is a press in one frame and a release in the next
    c.check();
    EXPECT_TRUE(Logged(LogType::Exception).empty());
    if (Debugger* d = Debugger::Instance().get()) d->ForceDestory();
    engine.RunFrames(30);  // so the next case's click is no double click
  }
}

// Under a box turned half round, the panel's (0, -260) in the box lies 2 × 260 above the box's
// pivot at (100, 50); its Position row says so and an edit moves it there, turned with the box.
TEST_F(DebuggerWindowTest, AUserInterfaceObjectUnderATurnedParentIsWhereTheTurnPutsIt) {
  RectOf(*GameObject::Find("Canvas/Box")).localRotation({0, 0, 1, 0});  // exactly half round about z
  Open("Canvas/Box/Panel:RectTransform");
  Focus("570");
  SelectAll();
  Type("370");
  engine.RunFrames(8);
  EXPECT_EQ(Panel().anchoredPosition3D(), (Vector3{0, -160, 0}));  // 200 down the canvas, 100 up the turned box
  EXPECT_EQ(UILayout::CanvasPosition(Panel(), Screen::width(), Screen::height()), (Vector3{100, 370, 0}));
  EXPECT_NEAR(UILayout::CanvasRotation(Panel()).eulerAngles().z, 180, 0.01f);
}

TEST_F(DebuggerWindowTest, ARefusedSpeedIsLoggedOnceAndTheRowsBelowAreStillDrawn) {
  Open("Probe:Animator");
  Focus("1");
  SelectAll(false);
  Type("-1");  // the frame this edit arrives in is the one that tries it
  EXPECT_GT(display->gui().ItemRect("AudioSource").width, 0);  // the next component's row
  engine.RunFrames(30);
  EXPECT_EQ(Probe().GetComponent<skeletal::Animator>()->speed(), 1);
  EXPECT_EQ(Logged(LogType::Exception).size(), 1u);
  Type("5");  // "-15": a new edit, refused once more
  engine.RunFrames(5);
  EXPECT_EQ(Logged(LogType::Exception).size(), 2u);
  SelectAll(false);
  Type("2");
  engine.RunFrames(5);
  EXPECT_EQ(Probe().GetComponent<skeletal::Animator>()->speed(), 2);
  EXPECT_EQ(Logged(LogType::Exception).size(), 2u);
}

TEST_F(DebuggerWindowTest, AddComponentOffersNoSecondDebuggerOrLauncher) {
  Open("Probe");
  Focus("");  // the hierarchy's search, so that the list's own is the only empty field
  Type("Probe");
  const Rect add = display->gui().ItemRect("Add Component");
  ASSERT_GT(add.width, 0);
  Click(Centre(add));
  engine.RunFrames(1);
  const Rect search = display->gui().ItemRect("");  // the list's search field; its button beside it
  ASSERT_GT(search.width, 0);
  Click({search.xMax() + 30, search.y + search.height / 2});
  engine.RunFrames(2);
  EXPECT_GT(display->gui().ItemRect("Hotshell.Engine.Light").width, 0);
  for (const char* single : {"Hotshell.Debugger.Debugger", "Hotshell.Launcher.LoadDll", "Hotshell.Launcher.ReLoadDll",
                             "Hotshell.LoaderUI.UILoader"})
    EXPECT_EQ(display->gui().ItemRect(single).width, 0) << single;
}

TEST_F(DebuggerWindowTest, LabelsTakeTheWidthTheirTextNeedsAndRowsStayInTheColumn) {
  // Rows of one line each are equally far apart: a label broken over lines makes its row taller.
  const auto top = [this](const std::string& field) {
    const Rect r = display->gui().ItemRect(field);
    EXPECT_GT(r.width, 0) << field;
    return r.y;
  };
  Probe().transform()->localScale({5, 6, 7});
  Probe().transform()->rotation(Quaternion::Euler({0, 0, 90}));
  Open("Probe:Transform");
  const std::string turned = NumberText(inspectors::ShownEulerAngles(Probe().transform()->rotation()).z);
  EXPECT_NEAR(top(turned) - top("1234"), top("5") - top(turned), 1);  // Position, Rotation, Scale

  Debugger::Instance()->ForceDestory();
  Open("Canvas/Box/Panel:RectTransform");
  EXPECT_NEAR(top("-260") - top("1"), top("300") - top("-260"), 1);  // Scale, AnchoredPosition, SizeDelta

  // The toggle's invoke button ends inside the column, as its top row's buttons do.
  Debugger::Instance()->ForceDestory();
  Open("Canvas/Box/Panel:Toggle");
  const Rect invoke = display->gui().ItemRect("OnValueChanged"), top_row = display->gui().ItemRect("Delete Component");
  ASSERT_GT(invoke.width, 0);
  ASSERT_GT(top_row.width, 0);
  EXPECT_LE(invoke.xMax(), top_row.xMax() + 1);
}

}  // namespace
}  // namespace hotshell
