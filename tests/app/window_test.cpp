// The desktop window through SDL's own offscreen video driver, so it runs without a display.
#include "app/window.h"
#include "app/window_fixture.h"
#include "engine/application.h"
#include "engine/component.h"
#include "engine/game_object.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "app/display.h"
#include "app/offscreen.h"
#include "engine/scene.h"
#include "engine/transform.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_layout.h"
#include "features/loader_ui/ui_loader.h"
#include "runtimes/gui.h"
#include "runtimes/gui/imgui/imgui_backend.h"
#include "support/engine_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer looks this hook up by its plain C name when the process exits, hence extern "C"; a
// nonzero result skips the leak check. The flag is read at that moment, so a process in which no
// window test ran SetUp returns 0 and is still checked.
extern "C" int __lsan_is_turned_off() { return hotshell::testing::g_windowOpened ? 1 : 0; }
#endif

namespace hotshell {
namespace {

// Counts presses of an immediate-mode GUI button. The button exists only while OnGUI draws it, so
// a frame must run before its rectangle can be looked up and after each event before the count can
// change.
class ClickProbe : public Behaviour {
 public:
  int clicks = 0;
  void OnGUI() override {
    gui::Window(0, {20, 20, 200, 120}, [this](int) {
      if (gui::Button("Go", {gui::Width(80), gui::Height(30)})) ++clicks;
    }, "W");
  }
};

TEST_F(WindowTest, EventsFeedTheGuiAndClosingQuits) {
  EXPECT_GT(Screen::width(), 0);
  EXPECT_LT(Screen::width(), Screen::height());  // a portrait phone screen
  auto* probe = GameObject::Create("Probe")->AddComponent<ClickProbe>();
  // The probe has to be drawn before ItemRect can report where its button lies. The assertion on
  // the width stops the test here if it was not, rather than clicking at a meaningless point.
  engine.RunFrames(2);
  const Rect go = display->gui().ItemRect("Go");
  ASSERT_GT(go.width, 0);
  SDL_Event e{};
  // The pointer is moved over the button in a frame of its own, so the GUI already knows what it
  // hovers when the press arrives.
  e.type = SDL_MOUSEMOTION;
  e.motion.x = static_cast<int>(go.x + 10);
  e.motion.y = static_cast<int>(go.y + 10);
  Push(e);
  engine.RunFrames(1);
  // SDL_Event is a union: the motion fields share their bytes with the button fields, so it is
  // cleared before it becomes another kind of event.
  e = {};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = static_cast<int>(go.x + 10);
  e.button.y = static_cast<int>(go.y + 10);
  Push(e);
  engine.RunFrames(1);
  // The release keeps the button and position of the press and changes just the type, so both land
  // on the same point.
  e.type = SDL_MOUSEBUTTONUP;
  Push(e);
  engine.RunFrames(1);
  EXPECT_EQ(probe->clicks, 1);

  testing::TempDir shots("hotshell-shot");
  display->SaveScreenshot(shots / "window.png");
  EXPECT_TRUE(std::filesystem::exists(shots / "window.png"));

  // Quitting comes last because the flag it sets concerns the whole application; the clicks and
  // the screenshot are done by then.
  e = {};
  e.type = SDL_QUIT;
  Push(e);
  engine.RunFrames(1);
  EXPECT_TRUE(Application::isQuitting());
}

// The shipped boot scene in the window: its disconnect dialog's button is pressed as a player would.
class BootSceneWindowTest : public WindowTest {
 protected:
  // Points resource loading at the source tree's own resources, so LoadScene below finds the real
  // boot scene by name.
  void Configure(EngineConfig& config) override { config.resources = HOTSHELL_SOURCE_RESOURCES; }
};

TEST_F(BootSceneWindowTest, TheReconnectButtonRunsTheActionByMouseAndTouchAndShowsItsPress) {
  SceneManager::LoadScene("Start_HotFix");
  // Without a CDN the launcher would restart on its own; this test shows the dialog itself.
  for (const char* name : {"ReLoadDll", "LoadDll"})
    if (GameObject* go = GameObject::Find(name)) DestroyImmediate(go);
  // These are the first frames since the load, so the two launcher objects are gone before they
  // could take part in one.
  engine.RunFrames(2);
  UILoader* loader = UILoader::Instance();
  ASSERT_NE(loader, nullptr);
  int reconnects = 0;
  // The callback is handed over once, yet the count below reaches 2: the action stays attached,
  // and the button stays pressable, after it has run.
  loader->Discconect([&] { ++reconnects; });
  engine.RunFrames(1);
  const Rect button = RectOf("Canvas/UILoader/DisconnectRoot/ReConnectBtn");
  ASSERT_GT(button.width, 0);
  const Vector2 centre = Centre(button);

  Click(centre);
  EXPECT_EQ(reconnects, 1);
  // The exact count matters: one tap must add one, not a second one for the same touch seen as a
  // mouse click.
  Tap(centre);
  EXPECT_EQ(reconnects, 2);
  Click({button.x + button.width / 2, button.y - 20});  // on the dialog, above the button
  Click({5, 5});                                          // on the mask
  EXPECT_EQ(reconnects, 2);

  // Held, the button shows its press; dragged off and let go there, it does not click.
  Mouse(SDL_MOUSEBUTTONDOWN, centre);
  EXPECT_TRUE(loader->ReConnectBtn->pressed());
  if (const char* shot = std::getenv("HOTSHELL_TEST_SHOT")) display->SaveScreenshot(shot);  // to look at
  // The mouse button is still down here. Leaving the button's rectangle is enough to clear the
  // pressed look, and the release that follows happens over the mask, so no click is counted.
  Mouse(SDL_MOUSEMOTION, {5, 5});
  EXPECT_FALSE(loader->ReConnectBtn->pressed());
  Mouse(SDL_MOUSEBUTTONUP, {5, 5});
  EXPECT_EQ(reconnects, 2);
}

// A small scene of one of each control, placed on the reference canvas.
constexpr const char* kWidgets = R"({"objects": [
  {"name": "Canvas", "ui": true, "components": [
     {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}],
   "children": [
     {"name": "Go", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, 600, 0], "sizeDelta": [400, 150]}},
        {"id": 1, "type": "Hotshell.UI.Image"},
        {"type": "Hotshell.UI.Button", "fields": {"targetWidget": {"ref": 1}}}],
      "children": [
        {"name": "Label", "ui": true, "components": [
           {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
           {"type": "Hotshell.UI.Text", "fields": {"text": "Go"}}]}]},
     {"name": "Cover", "ui": true, "active": false, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, 600, 0], "sizeDelta": [600, 300]}},
        {"type": "Hotshell.UI.Image", "fields": {"color": [0, 0, 0, 0.5]}}]},
     {"name": "Check", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, 300, 0], "sizeDelta": [200, 100]}},
        {"type": "Hotshell.UI.Image"},
        {"type": "Hotshell.UI.Toggle", "fields": {"checkmark": {"ref": 3}}}],
      "children": [
        {"name": "Mark", "ui": true, "components": [
           {"type": "RectTransform", "fields": {"sizeDelta": [50, 50]}}, {"id": 3, "type": "Hotshell.UI.Image"}]}]},
     {"name": "Volume", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"sizeDelta": [800, 60]}},
        {"type": "Hotshell.UI.Image"},
        {"type": "Hotshell.UI.Slider", "fields": {"minValue": 0, "maxValue": 10, "handleRect": {"ref": 5}}}],
      "children": [
        {"name": "Area", "ui": true, "components": [
           {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [-200, 0]}}],
         "children": [
           {"name": "Handle", "ui": true, "components": [
              {"id": 5, "type": "RectTransform", "fields": {"sizeDelta": [40, 0]}}, {"type": "Hotshell.UI.Image"}]}]}]},
     {"name": "Name", "ui": true, "components": [
        {"type": "RectTransform", "fields": {"anchoredPosition3D": [0, -300, 0], "sizeDelta": [800, 100]}},
        {"type": "Hotshell.UI.Image"},
        {"type": "Hotshell.UI.InputField", "fields": {"label": {"ref": 7}, "characterLimit": 5}}],
      "children": [
        {"name": "Text", "ui": true, "components": [
           {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
           {"id": 7, "type": "Hotshell.UI.Text", "fields": {"raycastTarget": false}}]}]}]}]})";

class WidgetsWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function alone, so without this check the
    // scene would be loaded and run with no window.
    if (IsSkipped()) return;
    // The scene is written as a resource under its file name and then loaded by name without the
    // extension, the same path a shipped scene takes.
    WriteResource("Widgets.scene", kWidgets);
    SceneManager::LoadScene("Widgets");
    engine.RunFrames(1);
  }
  // The cover starts inactive in the scene, so it is reached through the transform of its active
  // parent instead of by a full path.
  static GameObject* Cover() { return GameObject::Find("Canvas")->transform()->Find("Cover")->gameObject(); }
  template <class T>
  static T* Find(const std::string& path) {
    // Gives null when the object is missing. The tests use the result unchecked, so paths and
    // component types have to match kWidgets.
    GameObject* go = GameObject::Find(path);
    return go ? go->GetComponent<T>() : nullptr;
  }
};

TEST_F(WidgetsWindowTest, APressReachesTheTopmostRaycastTargetAndItsInteractableControl) {
  // Each case changes one aspect of the freshly loaded scene and says whether a click at the
  // button's centre should still count. The cover shares the button's centre, is larger (600 × 300
  // against 400 × 150) and comes later among the siblings, so it is drawn over it.
  struct Case {
    const char* what;
    std::function<void()> change;
    bool clicks;
  } cases[] = {
      {"as loaded", [] {}, true},
      {"the caption, a raycast target on a child, passes the press up", [] {
         Find<Image>("Canvas/Go")->raycastTarget(false);
       }, true},
      {"nothing under the point takes hits", [] {
         Find<Image>("Canvas/Go")->raycastTarget(false);
         Find<Text>("Canvas/Go/Label")->raycastTarget(false);
       }, false},
      {"a cover drawn above swallows the press", [] { Cover()->SetActive(true); }, false},
      {"a cover that takes no hits lets it through", [] {
         Cover()->SetActive(true);
         Cover()->GetComponent<Image>()->raycastTarget(false);
       }, true},
      {"a disabled cover lets it through", [] {
         Cover()->SetActive(true);
         Cover()->GetComponent<Image>()->enabled(false);
       }, true},
      {"not interactable", [] { Find<Button>("Canvas/Go")->interactable(false); }, false},
      {"the button disabled", [] { Find<Button>("Canvas/Go")->enabled(false); }, false},
      {"the button's object scaled to nothing", [] {
         GameObject::Find("Canvas/Go")->transform()->localScale({0, 0, 0});
       }, false},
  };
  for (const Case& c : cases) {
    // Reloading undoes the previous case's change, which keeps the cases independent of their
    // order.
    SceneManager::LoadScene("Widgets");
    engine.RunFrames(1);
    int clicks = 0;
    Find<Button>("Canvas/Go")->onClick.AddListener([&] { ++clicks; });
    // Measured before the change: the last case scales the button to nothing, and the click must
    // still go where it used to be.
    const Vector2 at = Centre(RectOf("Canvas/Go"));
    c.change();
    engine.RunFrames(1);
    Click(at);
    EXPECT_EQ(clicks, c.clicks ? 1 : 0) << c.what;
  }
}

TEST_F(WidgetsWindowTest, TheGuiWindowTakesThePointerWhereItCoversTheScene) {
  // The scene's button fills the screen, under the GUI's window.
  auto* rect = GameObject::Find("Canvas/Go")->GetComponent<RectTransform>();
  // Anchors at opposite corners with a zero sizeDelta make the rectangle exactly as large as its
  // parent, the canvas.
  rect->anchorMin({0, 0});
  rect->anchorMax({1, 1});
  rect->sizeDelta({0, 0});
  rect->anchoredPosition({0, 0});
  auto* probe = GameObject::Create("Probe")->AddComponent<ClickProbe>();
  int clicks = 0;
  Find<Button>("Canvas/Go")->onClick.AddListener([&] { ++clicks; });
  engine.RunFrames(2);
  // Two different buttons are called "Go": ItemRect looks up the GUI's, RectOf the scene's.
  const Rect go = display->gui().ItemRect("Go");
  const Rect button = RectOf("Canvas/Go");
  // Without this overlap, the zero count for the scene's button would prove nothing.
  ASSERT_TRUE(button.Contains(Centre(go))) << "the scene's button lies under the GUI's";
  Mouse(SDL_MOUSEMOTION, Centre(go));
  Click(Centre(go));
  EXPECT_EQ(probe->clicks, 1);
  EXPECT_EQ(clicks, 0);
  // The bottom-right corner is clear of the GUI window near the top left and of the other
  // controls, which are drawn above the stretched button but sit around the middle. The click also
  // shows that the button was working all along.
  Click({button.xMax() - 4, button.yMax() - 4});  // the part of the button the window leaves free
  EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetsWindowTest, ATapFlipsTheToggleAndAFingerDragsTheSliderBetweenItsEnds) {
  auto* toggle = Find<Toggle>("Canvas/Check");
  Tap(Centre(RectOf("Canvas/Check")));
  EXPECT_TRUE(toggle->isOn());
  EXPECT_TRUE(Find<Image>("Canvas/Check/Mark")->enabled());
  Click(Centre(RectOf("Canvas/Check")));
  EXPECT_FALSE(toggle->isOn());

  auto* slider = Find<Slider>("Canvas/Volume");
  std::vector<float> seen;
  slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  // Values are measured along Area, the handle's parent, not the whole slider: its sizeDelta of
  // -200 leaves 600 of the 800 units. A quarter of the way along a range of 0 to 10 gives 2.5.
  const Rect track = RectOf("Canvas/Volume/Area");
  const float y = track.y + track.height / 2;
  // Touching down moves the value at once, before any motion.
  Finger(SDL_FINGERDOWN, {track.x + track.width * 0.25f, y});
  EXPECT_NEAR(slider->value(), 2.5f, 0.05f);
  Finger(SDL_FINGERMOTION, {track.x + track.width * 0.75f, y + 300});  // off the slider: still dragging
  EXPECT_NEAR(slider->value(), 7.5f, 0.05f);
  // Past either end the value is clamped, so the comparison can be exact.
  Finger(SDL_FINGERMOTION, {track.xMax() + 100, y});
  EXPECT_EQ(slider->value(), 10);
  Finger(SDL_FINGERMOTION, {track.x - 100, y});
  EXPECT_EQ(slider->value(), 0);
  Finger(SDL_FINGERUP, {track.x - 100, y});
  Finger(SDL_FINGERMOTION, {track.xMax(), y});  // released: moves change nothing
  EXPECT_EQ(slider->value(), 0);
  // One notification for each change: 2.5, 7.5, 10 and 0. The release and the motion after it add
  // none.
  EXPECT_EQ(seen.size(), 4u);
  // The handle follows the value.
  EXPECT_NEAR(RectOf("Canvas/Volume/Area/Handle").x + RectOf("Canvas/Volume/Area/Handle").width / 2, track.x, 1);
}

TEST_F(WidgetsWindowTest, AFocusedFieldTakesTypedAndComposedTextAndTheEditingKeys) {
  auto* field = Find<InputField>("Canvas/Name");
  auto* label = Find<Text>("Canvas/Name/Text");
  std::vector<std::string> ended;
  field->onEndEdit.AddListener([&](std::string text) { ended.push_back(text); });
  Type("lost");  // no field has the focus yet
  EXPECT_EQ(field->text(), "");

  // Focusing the field also turns on SDL's text input, without which a real keyboard would send no
  // text events.
  Tap(Centre(RectOf("Canvas/Name")));
  EXPECT_TRUE(SDL_IsTextInputActive());
  Type("ab");
  // Composed text is provisional: the label shows it after the committed "ab", while the field's
  // own text leaves it out until it is committed.
  Compose("ni");
  EXPECT_EQ(label->text(), "abni");
  EXPECT_EQ(field->text(), "ab");
  Press(SDL_SCANCODE_BACKSPACE);  // the input method's own while it composes
  EXPECT_EQ(field->text(), "ab");
  // The limit counts characters, not UTF-8 bytes: "ab" plus three of the four new ones makes 5
  // characters in 11 bytes. The provisional "ni" is replaced, not kept.
  Type("你好世界");  // the composition is committed; the limit keeps 5 characters
  EXPECT_EQ(field->text(), "ab你好世");
  EXPECT_EQ(label->text(), "ab你好世");
  // With the composition over, the key edits the field again and removes a whole character, all
  // three of its bytes.
  Press(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(field->text(), "ab你好");
  Press(SDL_SCANCODE_RETURN);  // a single line: Enter ends editing
  EXPECT_EQ(ended, std::vector<std::string>{"ab你好"});
  Type("x");
  EXPECT_EQ(field->text(), "ab你好");

  Click(Centre(RectOf("Canvas/Name")));
  // The text already has 4 of its 5 characters, so there is room for one z at most; Escape has to
  // drop whatever got in.
  Type("zz");
  Press(SDL_SCANCODE_ESCAPE);  // Escape puts back the text it had when focused
  EXPECT_EQ(field->text(), "ab你好");
  Click(Centre(RectOf("Canvas/Name")));
  Type("!");
  Click({2, 2});  // a press elsewhere ends editing too
  Type("?");
  EXPECT_EQ(field->text(), "ab你好!");
  // Editing ended three times, by Enter, by Escape and by the press elsewhere; cancelling raises
  // onEndEdit as well.
  EXPECT_EQ(ended.size(), 3u);
}

}  // namespace
}  // namespace hotshell
