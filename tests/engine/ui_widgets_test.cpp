/*
 * Exercises the user-interface widgets the way scenes and players do. Most tests write a JSON
 * template into the resources, instantiate it and read the widgets back through their getters;
 * others build widgets in code. Events have two kinds of listener: those stored in the template,
 * which are called by method name through the registry and recorded by a small receiver component,
 * and those added at run time as lambdas. Setters clamp or filter their input before they notify,
 * so the tests compare the stored value as well as the list of notifications. Malformed templates
 * are expected to throw an error that names the member at fault.
 */
#include <gtest/gtest.h>

#include "support/engine_fixture.h"

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/registry.h"
#include "engine/resources.h"
#include "engine/ui/button.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/toggle.h"
#include "engine/ui/ui_input.h"
#include "support/images.h"

namespace hotshell {
namespace {

// A target for stored listeners: it records what the registry calls on it.
class Receiver : public Behaviour {
 public:
  // Each method appends its own name and argument to one list, so a test can compare which methods
  // ran, in what order and with what value.
  void Hit() { calls.push_back("Hit"); }
  void Flag(bool on) { calls.push_back(on ? "Flag(True)" : "Flag(False)"); }
  // Registered so that a stored listener can name a method with too many arguments for a click;
  // the click reports it instead of calling it.
  void Two(int a, int b) { calls.push_back("Two" + std::to_string(a + b)); }
  std::vector<std::string> calls;
};

HOTSHELL_REGISTER_TYPES(UIWidgetTestTypes) {
  // The names given here are the ones templates use for the type and its methods. "Missing" is
  // left unregistered, so the panel's second listener fails at its lookup.
  registry.Component<Receiver, Behaviour>("Tests.ClickReceiver", "Tests.dll")
      .Method("Hit", &Receiver::Hit)
      .Method("Flag", &Receiver::Flag)
      .Method("Two", &Receiver::Two);
}

// The button stores one listener that works, one with an unknown method, one with the wrong number
// of arguments and one without a target. The toggle points at id 5, which is declared further down
// among the children, so references have to resolve whatever the order of declaration. The
// fontSize of 999 and the fillAmount of 1.7 are out of range on purpose.
const char* kPanel = R"({"objects": [
  {"name": "Panel", "ui": true, "components": [
     {"id": 1, "type": "Tests.ClickReceiver"},
     {"id": 2, "type": "Hotshell.UI.Button", "fields": {"onClick": [
        {"target": {"ref": 1}, "method": "Hit"},
        {"target": {"ref": 1}, "method": "Missing"},
        {"target": {"ref": 1}, "method": "Two"},
        {"target": null, "method": "Hit"}]}},
     {"id": 3, "type": "Hotshell.UI.Toggle", "fields": {"isOn": true, "checkmark": {"ref": 5},
        "onValueChanged": [{"target": {"ref": 1}, "method": "Flag"}, {"target": {"ref": 1}, "method": "Hit"}]}}],
   "children": [
     {"name": "Check", "ui": true, "components": [{"id": 5, "type": "Image"}]},
     {"name": "Label", "ui": true, "components": [
        {"id": 6, "type": "Hotshell.UI.Text", "fields": {"text": "加载中", "fontSize": 999, "fontStyle": "BoldAndItalic",
                                                        "alignment": "MiddleRight", "lineSpacing": 1.5,
                                                        "richText": false, "color": [1, 0, 0, 0.5]}}]},
     {"name": "Picture", "ui": true, "components": [
        {"type": "Hotshell.UI.Image", "fields": {"fillAmount": 1.7, "type": "Filled", "fillCenter": false,
                                                 "raycastTarget": false}}]}]}]})";

class UIWidgets : public testing::EngineTest {
 protected:
  // The file is written with its extension and loaded without it. Each call instantiates a new
  // panel, whose receiver starts with an empty list.
  GameObject* LoadPanel() {
    WriteResource("Prefab/Panel.prefab", kPanel);
    return Instantiate(Resources::Load("Prefab/Panel"));
  }
};

TEST_F(UIWidgets, ScenesSetEveryWidgetField) {
  GameObject* panel = LoadPanel();
  const Text* text = panel->transform()->Find("Label")->gameObject()->GetComponent<Text>();
  EXPECT_EQ(text->text(), "加载中");
  EXPECT_EQ(text->fontSize(), Text::kMaxFontSize);  // clamped
  EXPECT_EQ(text->fontStyle(), FontStyle::BoldAndItalic);
  EXPECT_EQ(text->alignment(), TextAlignment::MiddleRight);
  EXPECT_FLOAT_EQ(text->lineSpacing(), 1.5f);
  EXPECT_FALSE(text->supportRichText());
  EXPECT_EQ(text->color(), (Color{1, 0, 0, 0.5f}));
  // The template does not set this for the label, so it shows the default; the picture below turns
  // it off explicitly.
  EXPECT_TRUE(text->raycastTarget());
  const Image* image = panel->transform()->Find("Picture")->gameObject()->GetComponent<Image>();
  // The template's 1.7 is clamped to a full 1.
  EXPECT_FLOAT_EQ(image->fillAmount(), 1);
  EXPECT_EQ(image->type(), ImageType::Filled);
  EXPECT_FALSE(image->fillCenter());
  EXPECT_FALSE(image->raycastTarget());
  EXPECT_EQ(image->sprite(), nullptr);
}

TEST_F(UIWidgets, AClickRunsStoredListenersThroughTheRegistryThenRuntimeOnes) {
  GameObject* panel = LoadPanel();
  auto* receiver = panel->GetComponent<Receiver>();
  auto* button = panel->GetComponent<Button>();
  // Loading keeps the entries that cannot run, at their own indices; they are reported or skipped
  // when the event is invoked.
  ASSERT_EQ(button->onClick.StoredListenerCount(), 4);
  EXPECT_EQ(button->onClick.StoredTarget(0), receiver);
  EXPECT_EQ(button->onClick.StoredMethod(1), "Missing");
  EXPECT_EQ(button->onClick.StoredTarget(3), nullptr);

  std::vector<std::string> order;
  // The listener notes how many calls the receiver has at that moment. "runtime after 1" therefore
  // proves that the stored Hit ran before it.
  button->onClick.AddListener([&] { order.push_back("runtime after " + std::to_string(receiver->calls.size())); });
  button->Click();
  EXPECT_EQ(receiver->calls, (std::vector<std::string>{"Hit"}));
  EXPECT_EQ(order, (std::vector<std::string>{"runtime after 1"}));
  // The missing method and the two-argument method are reported; the empty target is skipped.
  const auto errors = Logged(LogType::Error);
  // An assertion, not an expectation, because the next lines index both entries.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("has no method Missing"), std::string::npos);
  EXPECT_NE(errors[1].find("Two takes 2 arguments"), std::string::npos);

  // Removing every listener keeps what the scene stored.
  button->onClick.RemoveAllListeners();
  // The stored Hit runs a second time, while the runtime listener's list stays at one entry.
  button->Click();
  EXPECT_EQ(receiver->calls.size(), 2u);
  EXPECT_EQ(order.size(), 1u);
  EXPECT_EQ(button->onClick.StoredListenerCount(), 4);

  // No click while not interactable, disabled or inactive; Invoke runs regardless.
  button->interactable(false);
  button->Click();
  button->interactable(true);
  button->enabled(false);
  button->Click();
  button->enabled(true);
  panel->SetActive(false);
  button->Click();
  EXPECT_EQ(receiver->calls.size(), 2u);
  button->onClick.Invoke();
  EXPECT_EQ(receiver->calls.size(), 3u);

  // A destroyed target is skipped without a word.
  DestroyImmediate(receiver);
  // Earlier invokes logged the missing method and the wrong argument count. Without clearing them
  // the check below would fail; with the target gone, even those two listeners stay quiet.
  log.clear();
  button->onClick.Invoke();
  EXPECT_TRUE(Logged(LogType::Error).empty());
}

TEST_F(UIWidgets, ListenersAddedOrRemovedDuringAnInvokeWaitForTheNextOne) {
  Button* button = GameObject::Create("B", true)->AddComponent<Button>();
  int first = 0, added = 0;
  // Declared before the lambda so that it can be captured by reference. AddListener fills it in
  // before the first click, so the listener removes itself by the right id.
  int id = 0;
  id = button->onClick.AddListener([&] {
    ++first;
    button->onClick.RemoveListener(id);
    // The list changes while it is being run. If the event applied this at once, the new listener
    // could run in the same click, and removing the running one could disturb the loop.
    button->onClick.AddListener([&] { ++added; });
  });
  button->Click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(added, 0);
  // The second click runs the changed list: the first listener is gone, so first stays at 1, and
  // the listener it added raises added to 1.
  button->Click();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(added, 1);
}

TEST_F(UIWidgets, ToggleNotifiesChangesButNotItsLoading) {
  GameObject* panel = LoadPanel();
  auto* receiver = panel->GetComponent<Receiver>();
  auto* toggle = panel->GetComponent<Toggle>();
  // The reference to id 5 arrives as the Check object's Image; a test of its enabled state shows
  // whether the tick is visible.
  Widget* check = toggle->checkmark.get();
  EXPECT_TRUE(toggle->isOn());
  EXPECT_TRUE(check->enabled());
  EXPECT_TRUE(receiver->calls.empty());  // the scene's isOn was no change

  std::vector<bool> seen;
  toggle->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
  toggle->Click();
  EXPECT_FALSE(toggle->isOn());
  EXPECT_FALSE(check->enabled());
  // Flag receives the new value, and Hit, which takes no argument, is called by the same event
  // without it.
  EXPECT_EQ(receiver->calls, (std::vector<std::string>{"Flag(False)", "Hit"}));
  EXPECT_EQ(seen, (std::vector<bool>{false}));
  toggle->isOn(false);  // no change, no event
  // Turns the toggle and its checkmark on again without an event, so seen still holds one entry at
  // the end.
  toggle->SetWithoutNotify(true);
  EXPECT_TRUE(check->enabled());
  toggle->interactable(false);
  toggle->Click();
  EXPECT_TRUE(toggle->isOn());
  EXPECT_EQ(seen.size(), 1u);
}

TEST_F(UIWidgets, SliderKeepsItsValueInRangeAndMovesItsFill) {
  WriteResource("Prefab/Bar.prefab", R"({"objects": [
    {"name": "Bar", "ui": true, "components": [
       {"type": "Hotshell.UI.Slider", "fields": {"minValue": 10, "maxValue": 20, "value": 12.5, "fillRect": {"ref": 2},
                                                 "handleRect": {"ref": 3}}}],
     "children": [{"name": "Fill", "components": [{"id": 2, "type": "RectTransform", "fields": {"anchorMin": [0.3, 0.2]}}]},
                  {"name": "Handle", "components": [{"id": 3, "type": "RectTransform"}]}]}]})");
  auto* slider = Instantiate(Resources::Load("Prefab/Bar"))->GetComponent<Slider>();
  // 12.5 in the range 10 to 20 gives (12.5 - 10) / 10 = 0.25, which becomes the fill's right
  // anchor and the handle's position.
  EXPECT_FLOAT_EQ(slider->value(), 12.5f);
  EXPECT_FLOAT_EQ(slider->normalizedValue(), 0.25f);
  // The slider takes over the horizontal anchors, so the template's 0.3 becomes 0, but it leaves
  // the vertical 0.2 alone.
  EXPECT_EQ(slider->fillRect->anchorMin(), (Vector2{0, 0.2f}));
  EXPECT_FLOAT_EQ(slider->fillRect->anchorMax().x, 0.25f);
  EXPECT_FLOAT_EQ(slider->handleRect->anchorMin().x, 0.25f);

  std::vector<float> seen;
  slider->onValueChanged.AddListener([&](float v) { seen.push_back(v); });
  // Values beyond either end stop at that end. NaN, which compares false with everything, has to
  // become the minimum instead of slipping through a clamp; coming after 15 it counts as a change.
  const std::pair<float, float> cases[] = {{25, 20}, {-3, 10}, {15, 15}, {15, 15}, {std::nanf(""), 10}};
  for (auto [in, out] : cases) {
    slider->value(in);
    EXPECT_FLOAT_EQ(slider->value(), out) << in;
  }
  EXPECT_EQ(seen, (std::vector<float>{20, 10, 15, 10}));  // the repeated 15 is no change
  EXPECT_FLOAT_EQ(slider->fillRect->anchorMax().x, 0);
  slider->wholeNumbers(true);
  // Whole numbers round to the nearest, so 14.6 becomes 15, and no fifth notification is recorded.
  slider->SetWithoutNotify(14.6f);
  EXPECT_FLOAT_EQ(slider->value(), 15);
  EXPECT_EQ(seen.size(), 4u);
  // A range that moves past the value takes it along and maps the fill anew.
  slider->wholeNumbers(false);
  // The value stood at 15, so the new maximum pulls it down to 12 and notifies. The fill is then
  // (12 - 10) / (12 - 10) = 1.
  slider->maxValue(12);
  EXPECT_FLOAT_EQ(slider->value(), 12);
  EXPECT_FLOAT_EQ(slider->fillRect->anchorMax().x, 1);
  // Widening the range to -12..12 leaves the value at 12, so nothing is notified. Setting 0
  // afterwards lands on 12 / 24 = 0.5.
  slider->minValue(-12);
  EXPECT_FLOAT_EQ(slider->normalizedValue(), 1);
  slider->value(0);
  EXPECT_FLOAT_EQ(slider->fillRect->anchorMax().x, 0.5f);
  EXPECT_EQ(seen, (std::vector<float>{20, 10, 15, 10, 12, 0}));
}

TEST_F(UIWidgets, InputFieldKeepsItsLimitsAndShowsItsText) {
  GameObject* go = GameObject::Create("Field", true);
  Text* label = GameObject::Create("Label", true)->AddComponent<Text>();
  Text* hint = GameObject::Create("Hint", true)->AddComponent<Text>();
  auto* field = go->AddComponent<InputField>();
  field->label = label;
  field->placeholder = hint;
  field->characterLimit(3);
  // Each of these characters takes three bytes in UTF-8. The limit of 3 keeps nine bytes, where a
  // limit on bytes would keep one character.
  field->text("加载中文本");  // cut by characters, not bytes
  EXPECT_EQ(field->text(), "加载中");
  EXPECT_EQ(label->text(), "加载中");
  EXPECT_FALSE(hint->enabled());
  // Zero means no limit: the longer texts set below are kept whole.
  field->characterLimit(0);
  field->text("a\nb\r\n");
  EXPECT_EQ(field->text(), "ab");  // a single line holds no line breaks
  field->lineType(LineType::MultiLineNewline);
  field->text("a\nb");
  EXPECT_EQ(field->text(), "a\nb");
  field->contentType(ContentType::Password);
  field->text("密码12");
  // One star for each character, so the two Chinese characters and two digits give four, not eight
  // for their bytes.
  EXPECT_EQ(label->text(), "****");
  EXPECT_EQ(field->text(), "密码12");
  field->composition("mi");  // composed text is masked too
  EXPECT_EQ(label->text(), "******");
  // The composition is ended first, so that the label's next text is the field's own.
  field->composition("");
  field->contentType(ContentType::Standard);
  field->text("<b>x</b>");
  EXPECT_EQ(label->text(), "<b>x</b>");
  EXPECT_FALSE(label->supportRichText());  // the label shows markup as typed
  field->text("");
  EXPECT_TRUE(hint->enabled());
}

TEST_F(UIWidgets, TypedTextKeepsWhatTheContentTypeAllows) {
  struct Case {
    ContentType type;
    LineType lines;
    // Filtering goes character by character and looks at what was kept before. In "-12-3.4x" the
    // leading minus stays, while the second minus, the point and the letter go, leaving "-1234".
    // In "-1.2.3" the first point stays and the second is dropped.
    std::string typed;
    std::string kept;
  } cases[] = {
      {ContentType::Standard, LineType::SingleLine, "a b\n你", "a b你"},
      {ContentType::Standard, LineType::MultiLineNewline, "a\nb\t", "a\nb"},
      {ContentType::IntegerNumber, LineType::SingleLine, "-12-3.4x", "-1234"},
      {ContentType::DecimalNumber, LineType::SingleLine, "-1.2.3", "-1.23"},
      {ContentType::Pin, LineType::SingleLine, "12a-3", "123"},
      {ContentType::Alphanumeric, LineType::SingleLine, "ab 1_你", "ab1"},
      {ContentType::Name, LineType::SingleLine, "Li Ming2'你", "Li Ming'你"},
      {ContentType::EmailAddress, LineType::SingleLine, "a b@c@d.e", "ab@cd.e"},
      // Names: a capital starts each word, small letters follow (but after an apostrophe), one
      // space or apostrophe between words and none first.
      {ContentType::Name, LineType::SingleLine, " li  MING o'brien", "Li Ming O'brien"},
      {ContentType::Name, LineType::SingleLine, "a''b", "A'b"},
      {ContentType::Autocorrected, LineType::SingleLine, "a b!", "a b!"},
      {ContentType::Custom, LineType::SingleLine, "#1 x", "#1 x"},
      {ContentType::Password, LineType::SingleLine, "pa ss1", "pa ss1"},  // masked when shown, kept as typed
      // Only a newline field takes a typed line break; a submitting one ends editing on Enter.
      {ContentType::Standard, LineType::MultiLineSubmit, "a\nb", "ab"},
  };
  for (const Case& c : cases) {
    auto* field = GameObject::Create("Field", true)->AddComponent<InputField>();
    // Both types are set before typing, because the filter works on characters as they arrive. A
    // new field for each case keeps earlier text from influencing it.
    field->contentType(c.type);
    field->lineType(c.lines);
    field->Type(c.typed);
    EXPECT_EQ(field->text(), c.kept) << c.typed;
  }
}

TEST_F(UIWidgets, EditingByTheUserDeletesWholeCharactersAndStopsWhenNotInteractable) {
  auto* field = GameObject::Create("Field", true)->AddComponent<InputField>();
  Text* label = GameObject::Create("Label", true)->AddComponent<Text>();
  field->label = label;
  field->characterLimit(4);
  // Five characters against a limit of 4: the last one is dropped and the rest is kept, rather
  // than the whole input being refused.
  field->Type("ab加载中");
  EXPECT_EQ(field->text(), "ab加载");
  field->composition("zh");
  EXPECT_EQ(label->text(), "ab加载zh");  // composed text shows, but is not the field's yet
  EXPECT_EQ(field->text(), "ab加载");
  field->composition("");
  // Removes one character, which is three bytes here; removing a single byte would leave broken
  // UTF-8.
  field->DeleteBack();
  EXPECT_EQ(field->text(), "ab加");
  field->interactable(false);
  field->Type("x");
  field->DeleteBack();
  EXPECT_EQ(field->text(), "ab加");
  // Made interactable again so that readOnly alone has to stop the typing below.
  field->interactable(true);
  field->readOnly(true);
  field->Type("x");
  EXPECT_EQ(field->text(), "ab加");
}

// Enter in a focused field, by line type: a new line, or the end of editing (onEndEdit).
TEST_F(UIWidgets, EnterAddsALineOrEndsEditingByTheLineType) {
  // Anchors from 0 to 1 with no extra size stretch the form over the whole screen, so a press at
  // the middle, (100, 50) of 200 x 100, lands on it.
  WriteResource("Prefab/Form.prefab", R"({"objects": [{"name": "Form", "ui": true, "components": [
      {"type": "RectTransform", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
      {"type": "Hotshell.UI.Image"}, {"type": "Hotshell.UI.InputField"}]}]})");
  const struct {
    LineType lines;
    std::string text;
    bool stillEditing;
  } cases[] = {
      {LineType::SingleLine, "ab", false},
      {LineType::MultiLineSubmit, "ab", false},
      {LineType::MultiLineNewline, "a\nb", true},
  };
  for (const auto& c : cases) {
    auto* field = Instantiate(Resources::Load("Prefab/Form"))->GetComponent<InputField>();
    field->lineType(c.lines);
    std::vector<std::string> ended;
    field->onEndEdit.AddListener([&](std::string text) { ended.push_back(text); });
    // A new input for each case starts without a focused field.
    UIInput input;
    input.screenSize(200, 100);
    input.Pointer({PointerEvent::kMouse, PointerPhase::Down, {100, 50}});
    // Down and up at the same point make the click that gives the field its focus; text and keys
    // then go to the focused field.
    input.Pointer({PointerEvent::kMouse, PointerPhase::Up, {100, 50}});
    ASSERT_EQ(input.focused(), field);
    input.Text("a");
    input.Key(EditKey::Enter);
    input.Text("b");
    // Where Enter ended editing, the "b" finds no focused field and the text stays "a". Where it
    // added a line, the "b" follows the line break.
    EXPECT_EQ(field->text(), c.stillEditing ? c.text : "a");
    EXPECT_EQ(input.focused() == field, c.stillEditing);
    EXPECT_EQ(ended, c.stillEditing ? std::vector<std::string>{} : std::vector<std::string>{"a"});
    // The form fills the screen, so one left behind would overlap the next case's form and could
    // take its click.
    DestroyImmediate(field->gameObject());
  }
}

TEST_F(UIWidgets, ATemplateDescribesASpriteWithItsBorderInPlace) {
  resources.Write("UI/frame.png", testing::AsText(testing::EncodePng(40, 20, [](int x, int) {
                    return x < 10 ? Color{1, 0, 0, 1} : Color{0, 0, 1, 1};
                  })));
  WriteResource("Prefab/Frame.prefab", R"({"objects": [{"name": "Frame", "ui": true, "components": [
      {"type": "Hotshell.UI.Image", "fields": {"type": "Sliced", "sprite": {"texture": "UI/frame.png",
          "rect": [0, 0, 40, 20], "pivot": [0, 1], "pixelsPerUnit": 50, "border": [10, 5, 10, 5]}}},
      {"type": "Hotshell.UI.Image", "fields": {"sprite": {"texture": "UI/frame.png"}}},
      {"type": "Hotshell.UI.Image", "fields": {"sprite": {"texture": "UI/none.png"}}}]}]})");
  GameObject* frame = Instantiate(Resources::Load("Prefab/Frame"));
  std::vector<Image*> images;
  // Components come in the template's order, so the indices below match the sliced, the whole and
  // the missing sprite.
  for (Component* c : frame->GetComponents())
    if (auto* image = dynamic_cast<Image*>(c)) images.push_back(image);
  ASSERT_EQ(images.size(), 3u);
  const Sprite* sliced = images[0]->sprite().get();
  ASSERT_NE(sliced, nullptr);
  EXPECT_EQ(sliced->border(), (Vector4{10, 5, 10, 5}));
  EXPECT_EQ(sliced->pivot(), (Vector2{0, 1}));
  EXPECT_FLOAT_EQ(sliced->pixelsPerUnit(), 50);
  EXPECT_EQ(sliced->texture()->GetPixel(0, 0), (Color{1, 0, 0, 1}));
  const Sprite* whole = images[1]->sprite().get();  // the defaults: the whole texture, no border
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->rect(), (Rect{0, 0, 40, 20}));
  EXPECT_FALSE(whole->hasBorder());
  // A missing texture is logged and leaves the image without a sprite.
  EXPECT_EQ(images[2]->sprite(), nullptr);
  ASSERT_EQ(Logged(LogType::Error).size(), 1u);
  EXPECT_NE(Logged(LogType::Error)[0].find("no texture UI/none.png"), std::string::npos);
  // Scripts read the border through the registry.
  const FieldInfo* border = Registry::Main().Find("Hotshell.Engine.Sprite")->FindField("border");
  ASSERT_NE(border, nullptr);
  // std::get throws if the field does not hold a Vector4, so this checks the registered type along
  // with the value.
  EXPECT_EQ(std::get<Vector4>(border->get(*images[0]->sprite())), (Vector4{10, 5, 10, 5}));

  const std::pair<const char*, const char*> malformed[] = {
      {R"({"rect": [0, 0, 1, 1]})", "a sprite needs \"texture\""},
      {R"({"texture": "UI/frame.png", "border": [1, 2]})", "expected an array of 4 numbers"},
      {R"({"texture": "UI/frame.png", "slices": 9})", "unknown sprite member \"slices\""},
  };
  for (const auto& [sprite, error] : malformed) {
    const std::string text = std::string(R"({"objects": [{"name": "I", "ui": true, "components": [
        {"type": "Hotshell.UI.Image", "fields": {"sprite": )") + sprite + "}}]}]}";
    try {
      // Parsing is inside the try as well, so the error may come from reading the text or from
      // building the object.
      Instantiate(Template::Parse(text, "I.prefab"));
      ADD_FAILURE() << "no error for " << sprite;
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

TEST_F(UIWidgets, MalformedListenerListsNameTheirMember) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"onClick": {"target": null}})", "fields.onClick: expected an array of listeners"},
      {R"({"onClick": [{"target": null}]})", "fields.onClick: [0].method: expected a string"},
      {R"({"onClick": [{"target": {"ref": 9}, "method": "Hit"}]})", "fields.onClick: [0].target: no object or component with id 9"},
      {R"({"onClick": ["Hit"]})", "fields.onClick: [0]: expected an object"},
  };
  for (const auto& [fields, error] : cases) {
    const std::string text =
        std::string(R"({"objects": [{"name": "B", "components": [{"type": "Button", "fields": )") + fields + "}]}]}";
    // Parsing stays outside the try: these templates have to parse, and the error has to come from
    // Instantiate, where listeners and their references are read.
    auto prefab = Template::Parse(text, "B.prefab");
    try {
      Instantiate(prefab);
      ADD_FAILURE() << "no error for " << fields;
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(error), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace hotshell
