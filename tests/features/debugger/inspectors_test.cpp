// The inspector framework's widgets (parse-back rules, the enum radio group) and the inspectors:
// their rows, an edit of each written into the live component, the event rows of buttons and
// toggles, the nudges, the cached and live child counts, the playback buttons of audio sources and
// particle systems, the mesh filter's cached vertex count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "features/debugger/debugger_fixture.h"

#include "engine/fx/audio_mixer.h"
#include "engine/fx/audio_source.h"
#include "engine/fx/particle_system.h"
#include "engine/game_object.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/world/camera.h"
#include "engine/world/light.h"
#include "engine/world/mesh_renderer.h"
#include "engine/world/skinned_mesh_renderer.h"
#include "engine/world/text_mesh.h"
#include "features/debugger/inspectors/debugger_component_base.h"
#include "runtimes/skeletal/animator.h"

namespace hotshell::testing {
namespace {

// The widgets, reached as an inspector reaches them.
struct Widgets final : DebuggerComponentBase {
  using DebuggerComponentBase::EnumField;
  using DebuggerComponentBase::FloatField;
  using DebuggerComponentBase::IntField;
  using DebuggerComponentBase::Vector2Field;
  using DebuggerComponentBase::Vector3Field;
  // Both overrides stay empty because the tests call the widgets as static functions and never
  // build a Widgets.
  void OnEnable() override {}
  void OnDebuggerGUI() override {}
};

// Draws a single widget straight into a recorded GUI pass, with no debugger window around it, so
// field 0 is the widget's own first text field and controls() holds nothing but what the widget
// drew.
class WidgetTest : public DebuggerEngineTest {
 protected:
  // One pass of `draw` with `text` typed into field `field` (none when field < 0).
  template <class F>
  auto Pass(int field, const std::string& text, F draw) {
    // Input is queued before the pass opens, and the widget picks it up when it draws its field
    // with that index.
    if (field >= 0) gui.Type(field, text);
    gui.BeginPass();
    // The result is held in a local so that the pass is closed before the value goes back to the
    // test; the recorded controls can then be read as a finished pass.
    auto result = draw();
    gui.EndPass();
    return result;
  }
  RecordingGui gui;
};

// Each text is typed into a field showing 5, so a result of 5 means the text was refused and the
// old value kept. No row types a "5", which keeps refusal and success apart.
TEST_F(WidgetTest, NumberFieldsTakeWhatParsesAndKeepTheValueOtherwise) {
  const struct {
    const char* typed;
    float floatResult;
    int32_t intResult;
  } cases[] = {
      {"-", 5, 5},                // a lone minus sign
      {"", 5, 5},                 // an emptied field
      {"abc", 5, 5},
      {"7x", 5, 5},               // only the whole text counts
      {"2.", 2, 5},               // a trailing point: a number, but not an integer
      {"0012", 12, 12},           // leading zeros
      {"+3", 3, 3},
      {"-0.25", -0.25f, 5},
      {"1e3", 1000, 5},
      {"2147483648", 2147483648.0f, 5},  // out of the 32-bit range
      {"-2147483648", -2147483648.0f, std::numeric_limits<int32_t>::min()},
      {"1e39", 5, 5},             // out of single precision
      {"nan", 5, 5},              // not finite: one in a position takes the object out of sight
      {"-inf", 5, 5},
      {"Infinity", 5, 5},
  };
  // The same text goes through both widgets, since they accept different sets: "2." becomes 2 as a
  // float but leaves the integer at 5, and "-2147483648" is the lowest value the integer field can
  // still take.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Pass(0, c.typed, [] { return Widgets::FloatField(5); }), c.floatResult);
    EXPECT_EQ(Pass(0, c.typed, [] { return Widgets::IntField(5); }), c.intResult);
  }
  // The shown text is the number's own, and reads back to the same number.
  for (float v : {0.1f, -0.0f, 1e-7f, 123456.79f, 3.4e38f, 1.0f / 3}) {
    SCOPED_TRACE(v);
    // An untouched pass, run only to record the text the field shows for v.
    Pass(-1, "", [v] { return Widgets::FloatField(v); });
    const std::string shown = gui.controls().at(0).text;
    // The added space makes the text differ from the shown one without being a number, so this
    // goes through the refusal path and must return v itself.
    EXPECT_EQ(Pass(0, shown + " ", [v] { return Widgets::FloatField(v); }), v);  // not a number: kept
    const float back = *ParseFloat(shown);
    // Compares bytes because == treats -0.0 and 0.0 as equal; a sign lost in the text would
    // otherwise go unnoticed.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << shown;
  }
  EXPECT_EQ(NumberText(2.0f), "2");
  EXPECT_EQ(NumberText(0.1f), "0.1");
}

// A vector is edited as a whole: one changed component makes the widget rebuild all of them from
// their texts, and one text that does not parse cancels the edit for all of them.
TEST_F(WidgetTest, VectorFieldsWriteAllComponentsOnlyWhenOneChangedAndAllParse) {
  const Vector3 v{0.1f, 2, -3};
  const struct {
    int field;
    const char* typed;
    Vector3 result;
  } cases[] = {
      {1, "7", {0.1f, 7, -3}},  // the others as parsed from their shown texts
      {0, "1.", {1, 2, -3}},
      {2, "-", v},              // one does not parse: nothing changes
      {2, "-3", v},             // the same text: no change
  };
  // In the second row x is typed as "1.", which parses to 1, while y and z come from their shown
  // texts "2" and "-3", giving {1, 2, -3}. In the third row the lone "-" in z fails, so x and y
  // stay as they were too.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Pass(c.field, c.typed, [&] { return Widgets::Vector3Field(v); }), c.result);
  }
  // These look at the last pass of the loop, whose typed "-3" equals the shown text, so the
  // recorded texts are those of v itself. The count of three also proves that the widget draws no
  // labels of its own.
  EXPECT_EQ(gui.controls().size(), 3u);
  EXPECT_EQ(gui.Texts(GuiKind::TextField), (std::vector<std::string>{"0.1", "2", "-3"}));
  EXPECT_EQ(Pass(1, "4", [] { return Widgets::Vector2Field({1, 2}); }), (Vector2{1, 4}));

  // Untouched, the value comes back as it was, not reparsed from its texts: a NaN keeps its payload.
  float nan;
  // A quiet NaN with extra bits set in its mantissa. Parsing a text could not bring those bits
  // back, so finding them in the result proves that the value was passed through.
  const uint32_t bits = 0x7fc01234;
  // Copying the bytes sets the exact bit pattern without a numeric conversion.
  std::memcpy(&nan, &bits, sizeof nan);
  const Vector3 withNan = Pass(-1, "", [&] { return Widgets::Vector3Field({nan, 1, 2}); });
  // NaN is unequal to itself, so the check has to be on the bits.
  EXPECT_EQ(std::memcmp(&withNan.x, &bits, sizeof bits), 0);
  // Editing y rebuilds x from its text as well. A NaN there must not block the edit, unlike a
  // "nan" typed into a FloatField; x only has to be some NaN now, since its payload may be lost.
  const Vector3 edited = Pass(1, "5", [&] { return Widgets::Vector3Field({nan, 1, 2}); });
  EXPECT_TRUE(std::isnan(edited.x));
  EXPECT_EQ(edited.y, 5);
}

// The names come from the type name passed as a string, in the order of the enum's values, and
// exactly one toggle is on: the one of the value passed in.
TEST_F(WidgetTest, EnumFieldIsARadioGroupOfTheValueNames) {
  // Passes Bold on each call and stores nothing, so every pass starts from Bold again, whatever
  // the one before returned.
  auto draw = [] { return Widgets::EnumField(FontStyle::Bold, "Hotshell.UI.FontStyle"); };
  EXPECT_EQ(Pass(-1, "", draw), FontStyle::Bold);
  EXPECT_EQ(gui.Texts(GuiKind::Toggle), (std::vector<std::string>{"Normal", "Bold", "Italic", "BoldAndItalic"}));
  std::vector<bool> on;
  for (const GuiControl* t : gui.All(GuiKind::Toggle)) on.push_back(t->value);
  EXPECT_EQ(on, (std::vector<bool>{false, true, false, false}));
  // The click is queued here and takes effect in the pass on the next line, which returns the new
  // value at once rather than one pass later.
  gui.Click("Italic");
  EXPECT_EQ(Pass(-1, "", draw), FontStyle::Italic);
  gui.Click("Bold");  // the selected value's own toggle keeps it
  EXPECT_EQ(Pass(-1, "", draw), FontStyle::Bold);
}

// [Inspectors, through the Scene tab]

class InspectorTest : public DebuggerTest {
 protected:
  // Opens the debugger on the Scene tab, selects the object and then its component, and runs one
  // pass so that the inspector's rows are recorded when it returns. The object must exist before
  // the call, because its node is looked up once, among the nodes as they stand. To move on to
  // another component later, the tests use `scene` directly.
  template <class T>
  T* Inspect(GameObject* object) {
    Debugger* d = MakeExpanded(DebugType::Scene);
    scene = d->debuggerScene();
    for (const DebuggerNode& n : scene->Nodes())
      if (n->Target.get() == object) scene->CurrentGameObject(n);
    T* component = object->GetComponent<T>();
    scene->CurrentComponent(component);
    Pass();
    return component;
  }
  // What the inspector drew: the controls inside its box.
  std::vector<const GuiControl*> Box() const {
    // The Scene panel also holds the hierarchy and its search field, so the scan first waits for
    // the "Inspector" label and then for the first vertical group in the "Box" style. The box's
    // own begin and end are left out of the result; groups nested inside it are included.
    std::vector<const GuiControl*> out;
    bool inspector = false;
    int open = -1;  // groups open inside the box; -1 before it
    for (const GuiControl* c : Panel()) {
      // Stays true once the label has been seen, so that everything after it counts.
      inspector = inspector || (c->kind == GuiKind::Label && c->text == "Inspector");
      if (!inspector) continue;
      if (open < 0) {
        if (c->kind == GuiKind::BeginVertical && c->style.name == "Box") open = 0;
        continue;
      }
      // Tracks nesting so that the end of an inner row is not taken for the end of the box. A
      // row's begin raises the depth from 0 to 1 and its end lowers it to 0 again; the next end
      // then finds 0, belongs to the box and stops the scan.
      if (c->kind == GuiKind::BeginHorizontal || c->kind == GuiKind::BeginVertical) ++open;
      if (c->kind == GuiKind::EndHorizontal || c->kind == GuiKind::EndVertical) {
        if (open == 0) break;
        --open;
      }
      out.push_back(c);
    }
    return out;
  }
  // Collects several kinds in one list and keeps the order in which they were drawn, so a
  // comparison checks the layout as well as the words.
  std::vector<std::string> BoxTexts(std::initializer_list<GuiKind> kinds) const {
    std::vector<std::string> out;
    for (const GuiControl* c : Box())
      if (std::find(kinds.begin(), kinds.end(), c->kind) != kinds.end()) out.push_back(c->text);
    return out;
  }
  // Text fields before the inspector's: the hierarchy search.
  static constexpr int kFirstField = 1;
  // Set by Inspect, or by the table test for each row; null until then.
  DebuggerScene* scene = nullptr;
};

// Runs every row through the same steps: build the object, select the component, compare the drawn
// texts, make one edit through the GUI, and read the result from the live component.
TEST_F(InspectorTest, EachInspectorDrawsItsRowsAndWritesAnEditBack) {
  // `add` and `get` are separate because a transform is there from the start and needs no adding.
  // `texts` leaves out text fields and sliders. Field numbers in `edit` count from kFirstField:
  // the RectTransform's 12 skips the twelve fields of the rows above SizeDelta and lands on its x,
  // so y keeps its 100.
  const struct {
    const char* name;
    bool ui;
    std::function<void(GameObject*)> add;  // the component to inspect
    std::function<Component*(GameObject*)> get;
    std::vector<std::string> texts;  // labels, toggles and buttons, in order
    std::function<void(RecordingGui&)> edit;
    std::function<bool(GameObject*)> written;
  } cases[] = {
      {"Transform", false, [](GameObject*) {}, [](GameObject* g) { return g->transform(); },
       {"ChildCount: 0", "Position:", "Rotation:", "Scale:", "x-", "x+", "y-", "y+", "z-", "z+"},
       [](RecordingGui& g) { g.Type(kFirstField, "5"); },
       [](GameObject* g) { return g->transform()->position() == Vector3{5, 0, 0}; }},
      {"RectTransform", true, [](GameObject*) {}, [](GameObject* g) { return g->transform(); },
       {"ChildCount: 0", "Position:", "Rotation:", "Scale:", "AnchoredPosition:", "SizeDelta:"},
       [](RecordingGui& g) { g.Type(kFirstField + 12, "250"); },
       [](GameObject* g) { return static_cast<RectTransform*>(g->transform())->sizeDelta() == Vector2{250, 100}; }},
      {"Button", true, [](GameObject* g) { g->AddComponent<Button>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<Button>(); },
       {"Enabled", "Interactable", "OnClick Event Count: 0", "OnClick"},
       [](RecordingGui& g) { g.Click("Interactable"); },
       [](GameObject* g) { return !g->GetComponent<Button>()->interactable(); }},
      {"Toggle", true, [](GameObject* g) { g->AddComponent<Toggle>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<Toggle>(); },
       {"Enabled", "Interactable", "Is On", "OnValueChanged Event Count: 0", "OnValueChanged"},
       [](RecordingGui& g) { g.Click("Is On"); }, [](GameObject* g) { return g->GetComponent<Toggle>()->isOn(); }},
      {"Image", true, [](GameObject* g) { g->AddComponent<Image>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<Image>(); },
       {"Enabled", "Raycast Target", "Fill Amount: ", "Fill Center"},
       [](RecordingGui& g) { g.Type(kFirstField, "0.25"); },
       [](GameObject* g) { return g->GetComponent<Image>()->fillAmount() == 0.25f; }},
      {"Text", true, [](GameObject* g) { g->AddComponent<Text>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<Text>(); },
       {"Enabled", "Raycast Target", "Text: ", "Font Style: ", "Normal", "Bold", "Italic", "BoldAndItalic",
        "Font Size: ", "Line Spacing: ", "Rich Text"},
       [](RecordingGui& g) { g.Type(kFirstField + 1, "30"); },
       [](GameObject* g) { return g->GetComponent<Text>()->fontSize() == 30; }},
      {"InputField", true, [](GameObject* g) { g->AddComponent<InputField>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<InputField>(); },
       {"Enabled", "Interactable", "Read Only", "Text: ", "Character Limit: ", "Content Type: ", "Standard",
        "Autocorrected", "IntegerNumber", "DecimalNumber", "Alphanumeric", "Name", "EmailAddress", "Password", "Pin",
        "Custom", "Line Type: ", "SingleLine", "MultiLineSubmit", "MultiLineNewline"},
       [](RecordingGui& g) { g.Type(kFirstField + 1, "12"); },
       [](GameObject* g) { return g->GetComponent<InputField>()->characterLimit() == 12; }},
      {"Slider", true,
       [](GameObject* g) {
         // Raises the maximum so that the 1.5 slid in by the edit lies within the range.
         g->AddComponent<Slider>()->maxValue(2);
       },
       [](GameObject* g) -> Component* { return g->GetComponent<Slider>(); },
       {"Enabled", "Interactable", "Value: "}, [](RecordingGui& g) { g.Slide(0, 1.5f); },
       [](GameObject* g) { return g->GetComponent<Slider>()->value() == 1.5f; }},
      {"Animator", false, [](GameObject* g) { g->AddComponent<skeletal::Animator>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<skeletal::Animator>(); }, {"Enabled", "Speed: "},
       [](RecordingGui& g) { g.Type(kFirstField, "2.5"); },
       [](GameObject* g) { return g->GetComponent<skeletal::Animator>()->speed() == 2.5f; }},
      {"AudioSource", false, [](GameObject* g) { g->AddComponent<AudioSource>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<AudioSource>(); },
       {"Enabled", "Clip: ", "None", "Play", "Replay", "Stop", "Mute", "Loop", "Volume: "},
       [](RecordingGui& g) { g.Slide(0, 0.25f); },
       [](GameObject* g) { return g->GetComponent<AudioSource>()->volume() == 0.25f; }},
      {"Camera", false, [](GameObject* g) { g->AddComponent<Camera>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<Camera>(); },
       {"Enabled", "Clear Flags: ", "Skybox", "SolidColor", "Depth", "Nothing", "Field Of View: ", "Depth: "},
       [](RecordingGui& g) { g.Click("SolidColor"); },
       [](GameObject* g) { return g->GetComponent<Camera>()->clearFlags() == CameraClearFlags::SolidColor; }},
      {"Light", false, [](GameObject* g) { g->AddComponent<Light>()->type(LightType::Directional); },
       [](GameObject* g) -> Component* { return g->GetComponent<Light>(); },
       {"Enabled", "Type: Directional", "Intensity: ", "Range: ", "Spot Angle: ", "Shadow: ", "None", "Hard", "Soft"},
       [](RecordingGui& g) { g.Type(kFirstField + 1, "4"); },
       [](GameObject* g) { return g->GetComponent<Light>()->range() == 4; }},
      {"MeshRenderer", false, [](GameObject* g) { g->AddComponent<MeshRenderer>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<MeshRenderer>(); },
       {"Enabled", "Receive Shadows", "Cast Shadows: ", "Off", "On", "TwoSided", "ShadowsOnly"},
       [](RecordingGui& g) { g.Click("TwoSided"); },
       [](GameObject* g) {
         return g->GetComponent<MeshRenderer>()->shadowCastingMode() == ShadowCastingMode::TwoSided;
       }},
      {"SkinnedMeshRenderer", false,
       [](GameObject* g) { g->AddComponent<SkinnedMeshRenderer>()->AddBone(g->transform()); },
       [](GameObject* g) -> Component* { return g->GetComponent<SkinnedMeshRenderer>(); },
       {"Enabled", "Receive Shadows", "Cast Shadows: ", "Off", "On", "TwoSided", "ShadowsOnly", "Bones: 1"},
       [](RecordingGui& g) { g.Click("Receive Shadows"); },
       [](GameObject* g) { return !g->GetComponent<SkinnedMeshRenderer>()->receiveShadows(); }},
      {"ParticleSystem", false, [](GameObject* g) { g->AddComponent<ParticleSystem>()->Stop(true); },
       [](GameObject* g) -> Component* { return g->GetComponent<ParticleSystem>(); },
       {"Play", "Restart", "Stop", "Particles: 0", "Loop"}, [](RecordingGui& g) { g.Click("Loop"); },
       [](GameObject* g) { return !g->GetComponent<ParticleSystem>()->main().loop(); }},
      {"TextMesh", false, [](GameObject* g) { g->AddComponent<TextMesh>(); },
       [](GameObject* g) -> Component* { return g->GetComponent<TextMesh>(); },
       {"Text: ", "Offset Z: ", "Character Size: ", "Line Spacing: ", "Tab Size: ", "Font Size: "},
       [](RecordingGui& g) { g.Type(kFirstField + 5, "20"); },
       [](GameObject* g) { return g->GetComponent<TextMesh>()->fontSize() == 20; }},
  };
  // Each row selects by hand instead of calling Inspect, since Inspect needs the component type at
  // compile time and a row only has a Component pointer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject* object = GameObject::Create(std::string("Inspected") + c.name, c.ui);
    c.add(object);
    Component* component = c.get(object);
    Debugger* d = MakeExpanded(DebugType::Scene);
    scene = d->debuggerScene();
    for (const DebuggerNode& n : scene->Nodes())
      if (n->Target.get() == object) scene->CurrentGameObject(n);
    scene->CurrentComponent(component);
    // Stops the test here if no inspector was made for the component, as the checks below would
    // have nothing to look at.
    ASSERT_NE(scene->CurrentDebuggerComponent(), nullptr);
    Pass();
    EXPECT_EQ(BoxTexts({GuiKind::Label, GuiKind::Toggle, GuiKind::Button, GuiKind::RepeatButton}), c.texts);
    // Only queues the input. The pass that follows draws the widgets, which take it and write it
    // to the component.
    c.edit(gui);
    Pass();
    EXPECT_TRUE(c.written(object));
    // Removes the object at once, so that the next row starts without it in the scene.
    DestroyImmediate(object);
  }
}

// The colour is chosen before the "Enabled" toggle is drawn, which is why that toggle is dimmed
// too. A click on it therefore comes too late for the pass it happens in, and the dimming shows
// one pass later.
TEST_F(InspectorTest, TheOpeningDimsADisabledComponentFromTheNextPass) {
  GameObject* object = GameObject::Create("Dim", true);
  Image* image = object->AddComponent<Image>();
  Inspect<Image>(object);
  EXPECT_EQ(gui.Find(GuiKind::Label, "Fill Amount: ")->contentColor, kWhite);
  gui.Click("Enabled");
  Pass();
  EXPECT_FALSE(image->enabled());
  // The component is already disabled, yet this pass was drawn in the colour chosen at its start.
  EXPECT_EQ(gui.Find(GuiKind::Label, "Fill Amount: ")->contentColor, kWhite);
  Pass();
  EXPECT_EQ(gui.Find(GuiKind::Label, "Fill Amount: ")->contentColor, kGrey);
  EXPECT_EQ(gui.Find(GuiKind::Toggle, "Enabled")->contentColor, kGrey);
}

// Separates two things that are easy to mix up: the count, taken from stored listeners when the
// inspector is set up, and the invoke, which reaches run-time listeners as well. A count of 0
// disables the invoke button even though a run-time listener is waiting.
TEST_F(InspectorTest, ButtonAndToggleCountStoredListenersAndInvokeTheirEventRegardless) {
  GameObject* owner = GameObject::Create("Owner");
  GameObject* object = GameObject::Create("Events", true);
  Button* button = object->AddComponent<Button>();
  Toggle* toggle = object->AddComponent<Toggle>();
  int clicks = 0;
  std::vector<bool> changes;
  button->onClick.AddListener([&] { ++clicks; });  // run-time listeners are not counted
  toggle->onValueChanged.AddListener([&](bool on) { changes.push_back(on); });

  // Run-time listeners only: the count is 0 and the invoke button is disabled.
  Inspect<Button>(object);
  EXPECT_TRUE(gui.Has(GuiKind::Label, "OnClick Event Count: 0"));
  EXPECT_FALSE(gui.Find(GuiKind::Button, "OnClick")->enabled);
  // The click lands on a disabled button and must have no effect, so the run-time listener stays
  // at 0 calls.
  gui.Click("OnClick");
  Pass();
  EXPECT_EQ(clicks, 0);

  // Stored listeners are counted and listed at set-up; the invoke runs every listener even when
  // the button is not interactable.
  button->onClick.AddStoredListener(Ref<Object>(owner->transform()), "SetAsLastSibling");
  // A stored listener without a target is still counted and is listed as "None".
  button->onClick.AddStoredListener(Ref<Object>(), "Gone");
  button->interactable(false);
  // Deselecting first makes the next line a real change of selection, which sets the inspector up
  // again with the new listeners.
  scene->CurrentComponent(nullptr);
  scene->CurrentComponent(button);
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "OnClick Event Count: 2"));
  EXPECT_TRUE(gui.Has(GuiKind::Label, "1: Owner / SetAsLastSibling()"));
  EXPECT_TRUE(gui.Has(GuiKind::Label, "2: None / Gone()"));
  EXPECT_TRUE(gui.Find(GuiKind::Button, "OnClick")->enabled);
  // The rows of another component, here the transform on the same object, must not be drawn along
  // with the button's.
  EXPECT_EQ(gui.Find(GuiKind::Label, "Scale:"), nullptr);
  gui.Click("OnClick");
  Pass();
  // Exactly one call: the listener without a target did not keep the run-time listener from
  // running, and neither did interactable being false.
  EXPECT_EQ(clicks, 1);
  // Listeners added after set-up show when the component is selected again.
  button->onClick.AddStoredListener(Ref<Object>(owner->transform()), "SetAsFirstSibling");
  Pass();
  // Three listeners are stored by now, but the label keeps the 2 found at set-up.
  EXPECT_TRUE(gui.Has(GuiKind::Label, "OnClick Event Count: 2"));

  toggle->onValueChanged.AddStoredListener(Ref<Object>(owner->transform()), "SetAsLastSibling");
  // Turns the toggle on without raising the event, so `changes` is still empty when the button is
  // clicked.
  toggle->SetWithoutNotify(true);
  toggle->interactable(false);
  scene->CurrentComponent(toggle);
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "OnValueChanged Event Count: 1"));
  EXPECT_TRUE(gui.Has(GuiKind::Label, "1: Owner / SetAsLastSibling()"));
  gui.Click("OnValueChanged");
  Pass();
  // One entry, and it is true: the invoke hands the toggle's current state to the listeners and
  // does not flip it.
  EXPECT_EQ(changes, std::vector<bool>{true});
}

// A held nudge button moves the object by 0.1 in each pass, so three passes make 0.3 along the
// object's rotated axis.
TEST_F(InspectorTest, NudgesMoveAlongTheObjectsOwnAxesOncePerPassHeld) {
  GameObject* object = GameObject::Create("Turned");
  object->transform()->rotation(Quaternion::Euler(0, 90, 0));
  Inspect<Transform>(object);
  // Computes the turned axis instead of writing it out, so the test does not depend on which way a
  // positive yaw turns x.
  const Vector3 axis = object->transform()->rotation() * Vector3{1, 0, 0};
  gui.Hold("x+", 3);
  engine.RunFrames(3);
  const Vector3 p = object->transform()->position();
  EXPECT_NEAR(p.x, axis.x * 0.3f, 1e-4f);
  EXPECT_NEAR(p.z, axis.z * 0.3f, 1e-4f);
  // The two checks above would also hold for some wrong axes if the rotation had no effect; this
  // one demands that the whole 0.3 went into z.
  EXPECT_NEAR(std::fabs(p.z), 0.3f, 1e-4f);  // along the turned axis, not the world's x
  // A turn about y leaves the y axis where it was, so one pass moves the object straight down by
  // 0.1.
  gui.Hold("y-", 1);
  Pass();
  EXPECT_NEAR(object->transform()->position().y, -0.1f, 1e-4f);
  // The rotation row shows degrees.
  EXPECT_NEAR(*ParseFloat(gui.Texts(GuiKind::TextField).at(kFirstField + 4)), 90.0f, 1e-3f);
}

// Both inspectors show the same label but fill it differently: one counts when it is set up, the
// other on each pass. The same late child therefore shows up only after a new selection in the
// first case and in the very next pass in the second.
TEST_F(InspectorTest, TheTransformKeepsItsChildCountAndTheRectTransformReadsItLive) {
  GameObject* plain = GameObject::Create("Plain");
  GameObject* rect = GameObject::Create("Rect", true);
  Inspect<Transform>(plain);
  // Added after the inspector was set up, so the label below still reads 0.
  GameObject::Create("Later")->transform()->SetParent(plain->transform());
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "ChildCount: 0"));
  scene->CurrentComponent(nullptr);
  scene->CurrentComponent(plain->transform());
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "ChildCount: 1"));

  // Moves the selection to the second object in the debugger that is already open.
  for (const DebuggerNode& n : scene->Nodes())
    if (n->Target.get() == rect) scene->CurrentGameObject(n);
  scene->CurrentComponent(rect->transform());
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "ChildCount: 0"));
  GameObject::Create("LaterToo", true)->transform()->SetParent(rect->transform());
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Label, "ChildCount: 1"));
}

// "Play" only resumes a paused source, while "Replay" starts from the beginning whether the source
// is stopped or playing.
TEST_F(InspectorTest, AudioSourcePlayOnAStoppedSourceStaysStoppedReplayRestarts) {
  GameObject* object = GameObject::Create("Speaker");
  AudioSource* source = object->AddComponent<AudioSource>();
  // One channel of 16000 samples at 16000 Hz is one second of sound, long enough that the mixing
  // below never reaches its end.
  source->clip(AudioClip::FromSamples("steady", 1, 16000, std::vector<int16_t>(16000, 8192)));
  Inspect<AudioSource>(object);
  EXPECT_TRUE(gui.Has(GuiKind::Label, "steady"));
  ASSERT_FALSE(source->isPlaying());

  gui.Click("Play");
  Pass();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_FALSE(source->isPaused());

  gui.Click("Replay");
  Pass();
  ASSERT_TRUE(source->isPlaying());
  // Room for 4000 frames of two channels. Mixing them at 16000 Hz moves the source on by 4000 /
  // 16000 = 0.25 s, which is why the checks ask for more than 0.2.
  std::vector<float> mixed(2 * 4000);
  AudioMixer::Main().Mix(mixed.data(), 4000, 2, 16000);
  EXPECT_GT(source->time(), 0.2f);
  // In the pass of the click the play button was drawn before "Replay" took effect, so it takes
  // another pass to read "Pause".
  Pass();
  EXPECT_TRUE(gui.Has(GuiKind::Button, "Pause"));
  gui.Click("Replay");
  Pass();
  EXPECT_TRUE(source->isPlaying());
  // Exactly 0 can be expected because running a frame does not move the position here; only the
  // calls to Mix do.
  EXPECT_EQ(source->time(), 0);

  // Pause holds the position and "Play" resumes it; "Stop" ends it.
  AudioMixer::Main().Mix(mixed.data(), 4000, 2, 16000);
  gui.Click("Pause");
  Pass();
  EXPECT_TRUE(source->isPaused());
  const float held = source->time();
  EXPECT_GT(held, 0.2f);
  gui.Click("Play");
  Pass();
  EXPECT_TRUE(source->isPlaying());
  // Nothing was mixed between pausing and resuming, so the position has to match exactly.
  EXPECT_EQ(source->time(), held);
  gui.Click("Stop");
  Pass();
  EXPECT_FALSE(source->isPlaying());
  AudioClip::ReleaseAll();
}

// Time is moved on by a whole second first, so that resuming (time stays near 1) and restarting
// (time falls back near 0) end up on different sides of the 0.5 limit.
TEST_F(InspectorTest, ParticleSystemButtonsPlayPauseRestartAndStopAndTheCountIsLive) {
  GameObject* object = GameObject::Create("Sparks");
  ParticleSystem* system = object->AddComponent<ParticleSystem>();
  // Starts from a stopped system, so that the first button reads "Play".
  system->Stop(true);
  Inspect<ParticleSystem>(object);
  gui.Click("Play");
  Pass();
  ASSERT_TRUE(system->isPlaying());
  system->Simulate(1);
  const int live = system->particleCount();
  // Without live particles the label check below would pass on a count that never changes from 0.
  ASSERT_GT(live, 0);
  Pass();
  // Reads the count again instead of using `live`, as the pass ran a frame that may have added or
  // removed particles.
  EXPECT_TRUE(gui.Has(GuiKind::Label, "Particles: " + std::to_string(system->particleCount())));
  EXPECT_TRUE(gui.Has(GuiKind::Button, "Pause"));

  gui.Click("Pause");
  Pass();
  EXPECT_TRUE(system->isPaused());
  const float paused = system->time();
  gui.Click("Play");  // resumes where it was
  Pass();
  EXPECT_TRUE(system->isPlaying());
  // The limit is loose because the pass that resumes the system also runs a frame.
  EXPECT_LT(system->time() - paused, 0.5f);
  EXPECT_GT(system->time(), 0.5f);

  gui.Click("Restart");
  Pass();
  EXPECT_TRUE(system->isPlaying());
  EXPECT_LT(system->time(), 0.5f);  // from the start, one frame in at most

  gui.Click("Stop");
  Pass();
  EXPECT_TRUE(system->isStopped());
  Pass();  // the button drawn in the pass of the click still read "Pause"
  EXPECT_TRUE(gui.Has(GuiKind::Button, "Play"));
}

// The two labels age differently: the mesh name is read on each pass, while the vertex count is
// taken once when the inspector is set up.
TEST_F(InspectorTest, MeshFilterShowsTheMeshLiveAndTheVertexCountAsAtSetUp) {
  GameObject* object = GameObject::Create("Pot");
  MeshFilter* filter = object->AddComponent<MeshFilter>();
  Inspect<MeshFilter>(object);
  EXPECT_EQ(BoxTexts({GuiKind::Label}), (std::vector<std::string>{"Mesh: None", "Vertex Count: 0"}));

  auto mesh = Mesh::Create("Tri");
  for (int i = 0; i < 3; ++i) mesh->AddVertex({static_cast<float>(i), 0, 0}, Color::White(), {0, 0});
  // Assigned after set-up, so the next pass shows the new name beside the old count of 0.
  filter->mesh(mesh);
  Pass();
  EXPECT_EQ(BoxTexts({GuiKind::Label}), (std::vector<std::string>{"Mesh: Tri", "Vertex Count: 0"}));
  // Selecting the filter again sets its inspector up anew, and the count becomes the 3 vertices
  // added above.
  scene->CurrentComponent(nullptr);
  scene->CurrentComponent(filter);
  Pass();
  EXPECT_EQ(BoxTexts({GuiKind::Label}), (std::vector<std::string>{"Mesh: Tri", "Vertex Count: 3"}));
}

}  // namespace
}  // namespace hotshell::testing
